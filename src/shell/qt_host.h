// The browser's Host made of widgets: message boxes, file dialogs, the folder
// picker and the go-to dialog, and the main window's title, view, status pane and
// sound player.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <string>

#include "presenter/host.h"

class QWidget;

namespace qv {

class MainWindow;

class QtHost : public Host {
 public:
  // The main frame the host shows things in; null detaches (display calls are then
  // dropped and boxes have no owner).
  void Attach(MainWindow* frame) { frame_ = frame; }

  // Unattended (a screenshot run without a user): boxes are written to standard
  // error, questions answer No and every dialog or picker is cancelled.
  void SetUnattended(bool on) { unattended_ = on; }
  bool unattended() const { return unattended_; }

  // While `sink` is set (a batch job's report), ShowMessage hands every message to
  // it, on the thread that tells, instead of showing a box. Null: boxes again.
  void DivertMessages(Ui* sink) { sink_.store(sink); }

  // Ui
  void ShowMessage(const std::string& text, const std::string& caption) override;
  // The question whether to end the running game defaults to No, as
  // AskBeforeDestroying; every other question to Yes.
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  // A question whose Yes destroys something (edits, the game's files, a process):
  // No is the default button, so Enter or a stray key press keeps it.
  bool AskBeforeDestroying(const std::string& text, const std::string& caption);
  std::optional<std::string> PickFolder(const std::string& title) override;

  // Host
  void SetTitle(const std::string& title) override;
  void ShowPicture(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) override;
  void ShowBackground() override;
  void ShowNothing() override;
  void SetStatusText(const std::string& text) override;
  void StopSound() override;
  void PlaySound(const std::string& wavPath) override;
  std::optional<std::string> AskOpenFile(const FileDialogRequest& request) override;
  std::optional<std::string> AskSaveFile(const FileDialogRequest& request) override;
  std::optional<std::string> AskNumber() override;
  std::optional<std::string> AskNumberIn(int first, int last, int current) override;
  void Repaint() override;

  // The file dialog filters of a "text|pattern|text|pattern||" string, in Qt's
  // "text(pattern)" form; "*.*" becomes "*" (every file, with or without a dot).
  static QStringList NameFilters(const std::string& filter);

 private:
  QWidget* owner() const;
  std::optional<std::string> AskFile(const FileDialogRequest& request, bool save);
  bool Ask(const std::string& text, const std::string& caption, bool defaultYes);

  MainWindow* frame_ = nullptr;
  bool unattended_ = false;
  std::atomic<Ui*> sink_{nullptr};
  // Where the last file dialog was left and the format chosen last in a save
  // dialog, for the next one; kept per user in Qt's settings store.
  QString LastFolder() const;
  void KeepChoice(const QString& folder, const QString& saveFilter);
};

}  // namespace qv
