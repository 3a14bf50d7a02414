/*
 * Plays one WAV file at a time in a small panel with play and stop buttons. Play reads the file
 * whole and converts its float samples into 16-bit PCM kept in pcm_. A QAudioSink plays that PCM
 * through an in-memory buffer, and the sink's state changes drive the label. The play button
 * restarts from the beginning and the stop button only halts the sink, keeping the sound loaded.
 * Stop releases the sink and the samples and hides the panel.
 */
#include "shell/sound_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "shell/artwork.h"
#include "shell/translator.h"
#include "sound/wav_file.h"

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
  buffer_ = new QBuffer(this);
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

SoundPlayer::~SoundPlayer() { Halt(); }

void SoundPlayer::Play(const QString& wavPath) {
  source_ = wavPath;
  label_->setText(QTr("声音"));
  // Width is reserved for the playing text so the panel keeps its size when the label changes to
  // it.
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QTr("正在播放")));
  show();
  raise();
  // The old sink is deleted before the buffer and the samples it reads are cleared.
  delete sink_;
  sink_ = nullptr;
  buffer_->close();
  pcm_.clear();

  QFile file(wavPath);
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  file.close();
  const WavRead read = ReadWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size())));
  bytes.clear();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  // On failure the panel stays shown with source_ set, so loaded() is true while sink_ is null and
  // both buttons do nothing.
  if (!read.ok || device.isNull()) {
    label_->setText(QTr("无法播放"));
    return;
  }
  const std::vector<float>& samples = read.sound.samples;
  pcm_.resize(static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
  auto* out = reinterpret_cast<std::int16_t*>(pcm_.data());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Example: 0.5 becomes 16384 (16383.5 rounded away from zero), and an out-of-range 1.2 is
    // clamped to 32767.
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
  }
  QAudioFormat format;
  format.setSampleRate(static_cast<int>(read.sound.rate));
  format.setChannelCount(static_cast<int>(read.sound.channels));
  format.setSampleFormat(QAudioFormat::Int16);
  sink_ = new QAudioSink(device, format, this);
  connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    if (!sink_) return;
    // An underrun, which the sink reports when the buffer runs dry at the end of the sound, does
    // not count as an error, so the end shows as stopped.
    if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
      label_->setText(QTr("无法播放"));
    } else if (state == QAudio::ActiveState) {
      label_->setText(QTr("正在播放"));
    } else {
      label_->setText(QTr("已停止"));
    }
  });
  Start();
}

void SoundPlayer::Start() {
  sink_->stop();
  buffer_->close();
  buffer_->setData(pcm_);
  buffer_->open(QIODevice::ReadOnly);
  sink_->start(buffer_);
}

void SoundPlayer::Replay() {
  if (sink_) Start();
}

void SoundPlayer::Halt() {
  if (sink_) sink_->stop();
}

void SoundPlayer::Stop() {
  delete sink_;
  sink_ = nullptr;
  buffer_->close();
  pcm_.clear();
  source_.clear();
  hide();
}

}  // namespace qv
