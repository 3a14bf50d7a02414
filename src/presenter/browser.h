// The presenter of the package model: it turns the model's state into what the
// user sees (the title, the status text, the shown picture, the sound preview),
// asks for files and numbers, and runs the browser's commands, talking to the
// user only through its Host.
//
// Threads. Every operation runs on one thread, the one that owns the Host (the
// user-interface thread). A batch worker asks that thread to load or show
// (LoadCurrentBlock, ShowFrame) and waits, so that thread's writes happen before the
// worker reads them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "presenter/commands.h"
#include "presenter/display_state.h"
#include "presenter/host.h"
#include "model/import_undo.h"
#include "model/package_model.h"

namespace qv {

// "Quorvel:    数据包 %d/%d  帧 %d/%d", with "    调试码 %s" when `debugCode` is given.
std::string PositionTitle(int block, int blockCount, int frame, int frameCount,
                          const std::string* debugCode);

class Browser {
 public:
  // Holds `model` and `host`, which must outlive it.
  Browser(PackageModel& model, Host& host);
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  PackageModel& model() { return model_; }
  Session& session() { return model_.session(); }
  Host& host() { return host_; }
  DisplayState& display() { return display_; }
  const DisplayState& display() const { return display_; }

  // Start-up: status text empty, no picture, the sound picture drawn, the codec
  // and decoder libraries bound, the tree emptied. Call once.
  void OnInitialUpdate();

  // Forgets what is shown: enabling flags off, status text empty, picture gone,
  // title kDefaultTitle.
  void ResetView();

  // The windowed program's open of open.selectedPath: the game check, the tool's
  // Cache folder deleted, the file made writable for a later Save, the model's
  // Open, and block 1 loaded and shown.
  void OpenSelectedFile();

  // Loads block open.currentBlock (1 <= currentBlock <= blockCount, the caller's
  // duty), shows frame 1 and recomputes the enabling flags and the title.
  void LoadCurrentBlock();

  // Shows frame open.currentFrame of the loaded block (1 <= currentFrame <=
  // frameCount, the caller's duty): a texture decoded, a sound frame's picture
  // and, unless a batch job runs, its sound played.
  void ShowFrame();

  // PackageModel::SaveCurrentTempPack.
  bool SaveCurrentTempPack() { return model_.SaveCurrentTempPack(); }

  // Commands, run as called (Run checks IsEnabled first). A block
  // command that cannot write the modified block's temporary pack stays on the
  // block: the user was told, and the edit stays in memory.
  void NextBlock();
  void PreviousBlock();
  void FirstBlock();
  void LastBlock();
  void GoToBlock();
  void NextFrame();
  void PreviousFrame();
  void GoToFrame();
  void Import();
  void Export();
  void Save() { Save({}); }
  // `packsStillApply`: as PackageModel::CommitTempPacks takes it.
  void Save(const BeforeWriting& packsStillApply);
  void Restore();
  void ForcedImport();
  // Import of the file at `path` (a file dropped on the view) into the current
  // frame, with Import's checks and messages; nothing when Import is disabled.
  void ImportFile(const std::string& path);
  // Puts back the frame's content as it was before the last import (Import or
  // forced import), loading that block first when another one is shown. Nothing
  // when no import can be undone.
  void UndoImport();
  bool CanUndoImport() const { return undo_.available() && session_open(); }
  const ImportUndo& importUndo() const { return undo_; }

  // The enabling rule of a command. `treeHasFocus`: the tree pane has the
  // focus (go-to-frame is then enabled by fileOpen). Commands whose enabling is
  // "always" answer true; the change-game-folder command follows
  // display().changeFolderEnabled.
  bool IsEnabled(Command command, bool treeHasFocus = false) const;

  // Runs a browser command when the looser rule (the tree pane's) enables it;
  // the windows check the rule of the pane with the focus first. False for commands that are not the
  // browser's (Open, Change game folder, Exit, About, the batch and folder
  // commands): the front end runs those.
  bool Run(Command command);

  const Buffer& soundPicture() const { return soundPicture_; }

 private:
  void SetPositionTitle();
  void SetTitleText(const std::string& title);
  void SetStatus(const std::string& text);
  void Present();
  void ShowFailed();
  void ShowSoundFrame(const BlockNode& leaf);
  void ReloadAt(int block, int frame);
  // Import with the file from `pick`, given the picker's filter.
  void ImportFrom(const std::function<std::optional<std::string>(const char* filter)>& pick);
  FileDialogRequest ExportRequest(const char* filter) const;

  PackageModel& model_;
  Host& host_;
  DisplayState display_;
  Buffer soundPicture_;
  ImportUndo undo_;

  bool session_open() const { return model_.session().open.fileOpen; }
};

}  // namespace qv
