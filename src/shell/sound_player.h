// The small player of sound frames inside the view: play and stop, over the view's
// bottom-left corner while a sound is loaded. Qt Multimedia plays the WAV file the
// browser wrote; without an audio output it fails quietly and the rest goes on.
#pragma once

#include <QFrame>
#include <QString>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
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
  void EnsurePlayer();
  void Replay();
  void Halt();

  QToolButton* play_;
  QToolButton* stop_;
  QLabel* label_;
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* output_ = nullptr;
  QString source_;
};

}  // namespace qv
