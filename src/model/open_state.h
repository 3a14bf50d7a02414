// What the package model knows about what is open: the selected file, the
// position in it and the enabling flags that follow from it. No display state:
// the title, the status text and the shown picture are the presenter's
// (DisplayState).
//
// Threads. The model's thread (the user-interface thread in the windowed
// program) owns it; a batch worker may read and write the members declared
// std::atomic from its own thread, and reads the others only while the model's
// thread waits for it.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace qv {

// One per Session. The tool folder is the Store's (store.toolFolder); the window
// handles of the original design (view, tree, playback window) are the Host and
// the front end's own business.
struct OpenState {
  std::filesystem::path gameFolder;    // set by the front end's Open / Change game folder
  std::string selectedName;            // file name without folder ("DATA0.VLK" for a package)
  std::filesystem::path selectedPath;  // full path of the selected file
  bool singleFileMode = false;         // the open file is a loose file of one block
  int blockCount = 0;

  // Written by the batch worker as well.
  std::atomic<int> currentBlock{0};  // 1-based; the loaded block
  std::atomic<int> currentFrame{0};  // 1-based; 0: no frame

  int frameCount = 0;
  int soundCount = 0;
  bool blockHasFrames = false;

  // Enabling flags; the batch worker writes them during an import.
  std::atomic<bool> fileOpen{false};    // block commands, go-to-block, batch commands
  std::atomic<bool> frameShown{false};  // frame commands, import, export
  std::atomic<bool> canSave{false};
  std::atomic<bool> canRestore{false};
  bool portraitImport = false;          // forced portrait import

  // A save or a batch job runs: the tree refuses new selections and loads leave
  // Save and Restore disabled.
  std::atomic<bool> busy{false};

  // The answer to the game-running question: 0 not asked, 1 close the game,
  // 2 leave it running. Asked once per run.
  int gameRunningAnswer = 0;
};

}  // namespace qv
