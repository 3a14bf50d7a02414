// The sound player on Windows: the same player as sound_player.cpp, with the samples
// handed to the system's waveOut device (winmm) in one buffer instead of a Qt audio
// sink. A timer notices when the device is done with the buffer.
#include <windows.h>
#include <mmsystem.h>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "shell/artwork.h"
#include "shell/sound_player.h"
#include "shell/translator.h"
#include "sound/wav_file.h"

namespace qv {

// Owns one open waveOut handle and the single header that points into pcm_; `queued` says whether
// that header must be taken back before it is reused or the device is closed.
struct SoundPlayer::WaveOut {
  HWAVEOUT device = nullptr;
  WAVEHDR header{};
  bool queued = false;  // `header` is prepared and was written

  // Takes the buffer back from the device, which stops playing it.
  void Reset() {
    // Without a written header there is nothing to take back, so calling Reset twice, or before
    // any write, does nothing.
    if (!queued) return;
    ::waveOutReset(device);
    ::waveOutUnprepareHeader(device, &header, sizeof header);
    queued = false;
  }
  // Resetting first means the device no longer holds the header when it is closed.
  ~WaveOut() {
    Reset();
    ::waveOutClose(device);
  }
};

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
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  // While a header is queued and the device has not yet set WHDR_DONE, the timer keeps polling; in
  // every other case, including no device at all, it stops itself and shows the stopped text.
  connect(poll_, &QTimer::timeout, this, [this] {
    if (wave_ && wave_->queued && !(wave_->header.dwFlags & WHDR_DONE)) return;
    poll_->stop();
    label_->setText(QTr("已停止"));
  });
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

SoundPlayer::~SoundPlayer() { delete wave_; }

void SoundPlayer::Play(const QString& wavPath) {
  source_ = wavPath;
  label_->setText(QTr("声音"));
  // The label is given at least the width of the playing text, so the frame keeps its size when
  // the status text changes.
  label_->setMinimumWidth(label_->fontMetrics().horizontalAdvance(QTr("正在播放")));
  show();
  raise();
  poll_->stop();
  // Deleting the old player resets and closes its device before pcm_ is cleared, because the
  // device may still be reading that buffer.
  delete wave_;
  wave_ = nullptr;
  pcm_.clear();

  QFile file(wavPath);
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  file.close();
  const WavRead read = ReadWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size())));
  bytes.clear();
  // A failed read, or a channel count outside 1 to 8, ends here with no device opened.
  if (!read.ok || read.sound.channels == 0 || read.sound.channels > 8) {
    label_->setText(QTr("无法播放"));
    return;
  }
  const std::vector<float>& samples = read.sound.samples;
  // Each float sample becomes one 16-bit value, so 1000 samples take 2000 bytes.
  pcm_.resize(static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
  auto* out = reinterpret_cast<std::int16_t*>(pcm_.data());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Samples are clamped to [-1, 1], scaled by 32767 and rounded: 0.5 gives 16384, and -1 gives
    // -32767.
    out[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(read.sound.channels);
  format.nSamplesPerSec = static_cast<DWORD>(read.sound.rate);
  format.wBitsPerSample = 16;
  // One frame holds two bytes per channel: stereo at 44100 Hz gives 4-byte frames and 176400 bytes
  // a second.
  format.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HWAVEOUT device = nullptr;
  // No output device, or none for this format: nothing to play on.
  if (::waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    label_->setText(QTr("无法播放"));
    return;
  }
  // wave_ is made only once the device has opened, so a non-null wave_ always holds an open
  // device.
  wave_ = new WaveOut;
  wave_->device = device;
  Start();
}

void SoundPlayer::Start() {
  // Taking back any buffer still playing lets Replay start again from the first sample.
  wave_->Reset();
  if (pcm_.isEmpty()) {
    label_->setText(QTr("已停止"));
    return;
  }
  wave_->header = WAVEHDR{};
  wave_->header.lpData = pcm_.data();
  wave_->header.dwBufferLength = static_cast<DWORD>(pcm_.size());
  if (::waveOutPrepareHeader(wave_->device, &wave_->header, sizeof wave_->header) != MMSYSERR_NOERROR) {
    label_->setText(QTr("无法播放"));
    return;
  }
  if (::waveOutWrite(wave_->device, &wave_->header, sizeof wave_->header) != MMSYSERR_NOERROR) {
    ::waveOutUnprepareHeader(wave_->device, &wave_->header, sizeof wave_->header);
    label_->setText(QTr("无法播放"));
    return;
  }
  wave_->queued = true;
  label_->setText(QTr("正在播放"));
  poll_->start();
}

void SoundPlayer::Replay() {
  // After a failed open, or after Stop, there is no device and the play button does nothing.
  if (wave_) Start();
}

void SoundPlayer::Halt() {
  if (!wave_) return;
  // Unlike Stop, Halt keeps the device and the samples, so Replay can play them again.
  wave_->Reset();
  poll_->stop();
  label_->setText(QTr("已停止"));
}

void SoundPlayer::Stop() {
  poll_->stop();
  delete wave_;
  wave_ = nullptr;
  pcm_.clear();
  source_.clear();
  hide();
}

}  // namespace qv
