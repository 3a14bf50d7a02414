#include "shell/sound_player.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QToolButton>
#include <QUrl>

#include "shell/artwork.h"
#include "shell/translator.h"

namespace qv {

SoundPlayer::SoundPlayer(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("soundPlayer"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  play_ = new QToolButton(this);
  play_->setIcon(PlayIcon());
  play_->setToolTip(QTr("播放"));
  play_->setAutoRaise(true);
  stop_ = new QToolButton(this);
  stop_->setIcon(StopIcon());
  stop_->setToolTip(QTr("停止"));
  stop_->setAutoRaise(true);
  label_ = new QLabel(QTr("声音"), this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 8, 2);
  layout->setSpacing(2);
  layout->addWidget(play_);
  layout->addWidget(stop_);
  layout->addWidget(label_);
  connect(play_, &QToolButton::clicked, this, &SoundPlayer::Replay);
  connect(stop_, &QToolButton::clicked, this, &SoundPlayer::Halt);
  adjustSize();
  hide();
}

SoundPlayer::~SoundPlayer() {
  if (player_) player_->stop();
}

// The media backend starts on first use, so a run that never meets a sound never
// loads it.
void SoundPlayer::EnsurePlayer() {
  if (player_) return;
  player_ = new QMediaPlayer(this);
  output_ = new QAudioOutput(this);
  player_->setAudioOutput(output_);
  // No audio device, or a file the backend cannot read: the player says so in its
  // own label and nothing else is disturbed.
  connect(player_, &QMediaPlayer::errorOccurred, this,
          [this] { label_->setText(QTr("无法播放")); });
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    if (player_->error() != QMediaPlayer::NoError) return;
    label_->setText(state == QMediaPlayer::PlayingState ? QTr("正在播放") : QTr("已停止"));
  });
}

void SoundPlayer::Play(const QString& wavPath) {
  source_ = wavPath;
  label_->setText(QTr("声音"));
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QTr("正在播放")));
  show();
  raise();
  EnsurePlayer();
  player_->stop();
  // The browser rewrites the file under the same name: drop the old source first so
  // the backend opens the new bytes.
  player_->setSource(QUrl());
  player_->setSource(QUrl::fromLocalFile(wavPath));
  player_->setPosition(0);
  player_->play();
}

void SoundPlayer::Replay() {
  if (!player_ || source_.isEmpty()) return;
  player_->setPosition(0);
  player_->play();
}

void SoundPlayer::Halt() {
  if (player_) player_->stop();
}

void SoundPlayer::Stop() {
  if (player_) {
    player_->stop();
    player_->setSource(QUrl());
  }
  source_.clear();
  hide();
}

}  // namespace qv
