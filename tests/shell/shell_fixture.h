// What the windowed-program tests share: one QApplication on the offscreen
// platform, a scripted stand-in for the user at modal dialogs, a generated game
// folder, and a fixture that starts the main window on a tool folder of its own.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presenter/browser.h"
#include "shell/quorvel_app.h"

namespace qv::shelltest {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
void WriteFile(const std::filesystem::path& path, const std::string& text);
Bytes ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// Answers modal dialogs as they open, from the event loop the dialog runs. Each
// message box is recorded ("caption|text"). A queued responder gets the next modal
// widget; with none queued, a message box is answered with its OK or No button and
// any other dialog is cancelled and counted in `unexpected`.
class ModalScript : public QObject {
 public:
  using Responder = std::function<void(QWidget*)>;
  ModalScript();
  ~ModalScript() override;

  void Then(Responder responder) { responders_.push_back(std::move(responder)); }
  bool Idle() const { return responders_.empty(); }

  std::vector<std::string> boxes;
  std::vector<std::string> unexpected;

 private:
  void Poll();
  QTimer timer_;
  QPointer<QWidget> handled_;
  int stuckPolls_ = 0;
  std::deque<Responder> responders_;
};

// Responders for the common dialogs.
ModalScript::Responder ChooseFile(std::filesystem::path path);  // a QFileDialog: this path, accepted
ModalScript::Responder CancelDialog();
// The number dialog: checks the field starts at `start`, enters `text`, then 确定.
ModalScript::Responder EnterNumber(QString text, QString start = QStringLiteral("1"));
ModalScript::Responder ClickButton(QMessageBox::StandardButton button);
// A message box: checks its default button is `expectedDefault`, then clicks `button`.
ModalScript::Responder ExpectDefaultThenClick(QMessageBox::StandardButton expectedDefault,
                                              QMessageBox::StandardButton button);

// The generated package: block 1 a set of two 32-bit textures (8 × 4 and 4 × 4),
// block 2 a g1l container with one sound, block 3 an empty block, and every block
// from 4 to kBlockCount the bytes of block 1 again, so the portrait blocks exist.
inline constexpr int kBlockCount = 19999;
void WriteGamePackage(const std::filesystem::path& folder);
// The Ogg stream of block 2's sound (real Ogg Vorbis when the encoder is built in,
// else bytes that only start like Ogg).
const Bytes& SoundOgg();
bool HaveRealOgg();

// A 32-bit BMP of one colour.
Bytes SolidBmp(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red);

// The main window on a tool folder of its own, with a game folder "game" holding
// the generated package, and a settings file naming it.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program (InitInstance) and activates its window, so keys reach it.
  void Start();
  // Writes "Quorvel.ini" with `gamePath` and extra lines (for example "[TOOLSET]\nLOGOUT=1").
  void WriteSettings(const std::string& gamePath, const std::string& extra = "");
  // Runs Open and selects "DATA0.VLK" in the tree.
  void OpenPackage();

  // Sends a key to `target` (Ctrl + key by default) and lets the event loop run.
  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier);
  void FocusTree();
  void FocusView();

  // "PATH_Velk" of the settings file as it stands.
  std::string StoredGamePath() const;
  std::string Title() const;
  std::string SizePane() const;
  // Enabled state of every main-menu action, by command.
  std::map<Command, bool> Enabling() const;

  OpenState& open() { return app_->session().open; }
  MainWindow& frame() { return *app_->mainWindow(); }

  TempFolder temp_;
  std::filesystem::path toolFolder_;
  std::filesystem::path gameFolder_;
  std::unique_ptr<QuorvelApp> app_;
  std::unique_ptr<ModalScript> script_;
};

}  // namespace qv::shelltest
