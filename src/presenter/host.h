// What the presenter (Browser) needs of the screen it is shown on. The presenter
// never draws, plays or asks anything itself: it tells its Host. The windowed
// program implements the Host with widgets, tests with a scripted stand-in
// (tests/support/scripted_host.h); the command line has no presenter, only a Ui.
//
// Threads: the presenter calls its Host only from the thread that runs its
// operations (the user-interface thread in the windowed program). A
// batch worker asks that thread to load or show. The one exception is the Ui part
// (ShowMessage, AskYesNo): the lower layers and the batch procedures tell the user
// through it from the worker too, so a windowed Host shows such a box on its own
// thread while the worker waits for the answer.
//
// Texts are UTF-8. Paths handed over are UTF-8 as the file system takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/texts.h"
#include "platform/ui.h"

namespace qv {

// One file dialog. The browser's dialogs have no default name or extension; the
// fields exist so that a host shows them where a caller gives them.
struct FileDialogRequest {
  std::string filter;            // a filter of browser/texts.h
  std::string defaultName;       // empty: the name field starts empty
  std::string defaultExtension;  // empty: nothing is appended by the dialog itself
  // A save dialog may offer defaultName with the extension of the format the user
  // chose last (the export's "%.8d_%.5d" name has none of its own).
  bool suggestLastFormat = false;
};

// The size of the built-in pictures, for hosts that reserve room for them.
inline constexpr std::uint32_t kBackgroundWidth = 800;
inline constexpr std::uint32_t kBackgroundHeight = 600;

class Host : public Ui {
 public:
  // Ui brings ShowMessage (modal OK box), AskYesNo (modal Yes/No question) and
  // PickFolder (folder picker). The browser's boxes carry kProgramTitle as
  // caption unless a text says otherwise.

  // The main window's title: kDefaultTitle, or the position text
  // "Quorvel:    数据包 %d/%d  帧 %d/%d" (with the debug code when logOut is on).
  virtual void SetTitle(const std::string& title) = 0;

  // Shows a picture at the top left of the view, unscaled, and makes the view
  // scroll over width × height. `bgra` holds width·height pixels of 4 bytes
  // (blue, green, red, alpha), rows from the top down, no gap; it is only valid
  // during the call, so the host copies what it keeps. width and height are at
  // least 1.
  virtual void ShowPicture(std::span<const std::uint8_t> bgra, std::uint32_t width,
                           std::uint32_t height) = 0;
  // Shows the 800 × 600 background picture (no file open since the game folder
  // was chosen) and scrolls over 800 × 600. The artwork is the host's.
  virtual void ShowBackground() = 0;
  // Shows nothing: the view is erased (failed frame, block without frames, load
  // in progress).
  virtual void ShowNothing() = 0;

  // The text of the status bar's picture-size pane: "图片大小:  %d X %d",
  // "这是一个声音文件！", "图像显示失败！" or empty.
  virtual void SetStatusText(const std::string& text) = 0;

  // Stops the sound that PlaySound started and lets go of its player. Harmless
  // when nothing plays.
  virtual void StopSound() = 0;
  // Plays the WAV file at `wavPath` from its start (the host's player reads the
  // file; the browser overwrites it with the next sound frame, always after
  // StopSound). A host without audio ignores it quietly.
  virtual void PlaySound(const std::string& wavPath) = 0;

  // An open dialog that accepts only an existing file. The chosen path, or
  // nullopt when the user cancels.
  virtual std::optional<std::string> AskOpenFile(const FileDialogRequest& request) = 0;
  // A save dialog that hides the read-only box and does not ask before
  // overwriting. The chosen path as typed (the browser appends the extension
  // itself), or nullopt when the user cancels.
  virtual std::optional<std::string> AskSaveFile(const FileDialogRequest& request) = 0;

  // The go-to dialog PicturePickerDialog: caption "输入数值", the text "请输入数值：", one
  // edit field that starts as "1" every time, "确定" and "取消". The field's text
  // on "确定" (the browser reads the number from it), nullopt on "取消".
  virtual std::optional<std::string> AskNumber() = 0;
  // The same dialog for a number in first … last, naming that range and starting
  // at `current`. A host without such a dialog asks with AskNumber.
  virtual std::optional<std::string> AskNumberIn(int first, int last, int current) {
    (void)first, (void)last, (void)current;
    return AskNumber();
  }

  // The view's content changed in a way the calls above do not say (for example
  // the same picture again); a host that paints on demand paints now or soon.
  virtual void Repaint() = 0;
};

}  // namespace qv
