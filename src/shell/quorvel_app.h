// The windowed program: its state (one Session, its PackageModel and the Browser presenting it), the Qt host and
// the main window. The QApplication is the caller's (main, or a test).
#pragma once

#include <QString>
#include <filesystem>
#include <memory>

#include "presenter/browser.h"
#include "model/package_model.h"
#include "model/session.h"
#include "shell/qt_host.h"

namespace qv {

class MainWindow;
class ProcessTable;

// The windowed program's file system: the POSIX one, reading small views of
// blocks as copies (CopiedViewFileSystem). Lives for the whole run.
FileSystem& ShellFileSystem();

class QuorvelApp {
 public:
  // `toolFolder`: where Quorvel.ini, Plugins and the tool's scratch folders live.
  // `processes` null: the system's process table. Both services must outlive the app.
  explicit QuorvelApp(std::filesystem::path toolFolder, FileSystem& files = ShellFileSystem(),
                       ProcessTable* processes = nullptr);
  ~QuorvelApp();
  QuorvelApp(const QuorvelApp&) = delete;
  QuorvelApp& operator=(const QuorvelApp&) = delete;

  // Start-up: the translators of the current language (InstallTranslations), the main window with its
  // panes, the view's and the tree's start-up. `persistLayout`: restore the window
  // size and toolbar place kept by the last run, and keep them at exit. `show`:
  // show the main window. Nothing is read from the settings file until Open.
  void InitInstance(bool persistLayout = true, bool show = true);

  // Opens the game folder of the settings file without asking, selects the package
  // index "DATA0.VLK" in the tree (opening block 1), and writes a picture of the
  // main window to `pngPath`. Message boxes go to standard error. False, with the
  // reason in `error`, when there is no usable stored folder, no index in it, or the
  // file cannot be written.
  bool TakeScreenshot(const QString& pngPath, QString* error);

  Session& session() { return session_; }
  PackageModel& model() { return model_; }
  Browser& browser() { return browser_; }
  QtHost& host() { return host_; }
  MainWindow* mainWindow() const { return frame_.get(); }

 private:
  QtHost host_;
  Session session_;
  PackageModel model_;
  Browser browser_;
  std::unique_ptr<MainWindow> frame_;
};

// Application identity: Qt's per-user settings store is keyed "Quorvel".
void SetApplicationIdentity();

}  // namespace qv
