// The small player of sound frames inside the view: play and stop, over the view's
// bottom-left corner while a sound is loaded. The WAV file the browser wrote is read
// whole (the browser rewrites it for the next sound, so it is never held open) and
// its samples go straight to an audio sink: no media pipeline, whose decoder threads
// could deadlock against a quick change of source. On Windows the sink is the
// system's waveOut device (sound_player_windows.cpp; Qt Multimedia is not built
// there). Without an audio output it fails quietly and the rest goes on.
#pragma once

#include <QByteArray>
#include <QFrame>
#include <QString>

class QAudioSink;
class QBuffer;
class QLabel;
class QTimer;
class QToolButton;

namespace qv {

class SoundPlayer : public QFrame {
  Q_OBJECT
 public:
  explicit SoundPlayer(QWidget* parent = nullptr);
  ~SoundPlayer() override;

  // Loads `wavPath` and plays it from its start; shows the player.
  void Play(const QString& wavPath);
  // Stops and lets go of the file; hides the player. Harmless when nothing plays.
  void Stop();

  // The file being played, empty when none.
  const QString& source() const { return source_; }
  // True between Play and Stop, whether or not the machine can make a sound.
  bool loaded() const { return !source_.isEmpty(); }

  QToolButton* playButton() const { return play_; }
  QToolButton* stopButton() const { return stop_; }

 private:
  void Start();
  void Replay();
  void Halt();

  QToolButton* play_;
  QToolButton* stop_;
  QLabel* label_;
#ifdef _WIN32
  // The system's waveOut device playing `pcm_` (sound_player_windows.cpp), null when
  // the file or the machine cannot play; `poll_` notices the end of the sound.
  struct WaveOut;
  WaveOut* wave_ = nullptr;
  QTimer* poll_;
#else
  QAudioSink* sink_ = nullptr;  // null when the file or the machine cannot play
  QBuffer* buffer_;              // reads `pcm_` for the sink
#endif
  QByteArray pcm_;               // 16-bit samples, interleaved
  QString source_;
};

}  // namespace qv
