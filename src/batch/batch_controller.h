// The interface through which the batch procedures (batch/batch_procedures.h) ask a
// front end to load and show blocks and to refresh the progress display.
#pragma once

#include <functional>
#include <string>

namespace qv {

struct BlockTree;

// What a procedure asks of the controller and the progress display. Every call
// returns when it is done, except OpenSelectedFile, which may only be queued.
class BatchController {
 public:
  virtual ~BatchController() = default;

  // Loads block session.open.currentBlock: PackageModel::LoadCurrentBlock
  // (frameCount, soundCount and blockHasFrames set), which a front end with a
  // presenter runs as Browser::LoadCurrentBlock (frame 1 shown as well).
  virtual void LoadCurrentBlock() = 0;
  // The same with the block's tree already read, as LoadCurrentBlock would read
  // it and with nothing to tell: a controller that can takes it instead of
  // reading the block again. By default the block is read again.
  virtual void LoadCurrentBlockRead(BlockTree&& read) {
    (void)read;
    LoadCurrentBlock();
  }
  // Frame session.open.currentFrame changed: Browser::ShowFrame where there is a
  // presenter; nothing otherwise.
  virtual void ShowFrame() = 0;
  // The status text is to be shown again: BatchStatusText(session.batch). The
  // procedure waits, so the display may read the job's statusLine.
  virtual void StatusChanged() = 0;
  // The progress bar is to show 0 … batch.total with batch.done as position (both
  // atomic; the display may read them at any time).
  virtual void BarChanged() = 0;
  // End of an import: the file opened afresh at block 1 (Browser::OpenSelectedFile
  // where there is a presenter). May be queued to run after the procedure has
  // returned.
  virtual void OpenSelectedFile() = 0;
  // Calls visit(n) for n = first … last in order and returns when all are done. A
  // visit may make every other call of this interface, on whichever thread the
  // controller runs it; the caller's state it touches is handed over with each
  // run of visits. The default runs them here, one after the other.
  virtual void VisitBlocks(int first, int last, const std::function<void(int block)>& visit) {
    for (int n = first; n <= last; ++n) visit(n);
  }
  // What the messages told from now on are about: BlockPlace(n) while a block is
  // loaded or kept, a job file's name while that file is read, empty for the job
  // as a whole. A front end that writes messages as lines may put it before each;
  // the windowed program's boxes keep their texts. Called on the thread that
  // tells them (the procedure's, or a visit's).
  virtual void PlaceChanged(const std::string& place) { (void)place; }
  // An import's temporary packs are about to be merged into the game's files: a
  // front end whose file system finishes writing them later (the command line
  // flushes them on a thread of its own) completes them now.
  virtual void FinishPacks() {}
  // Whether anything reads the loaded block between the procedure's requests (a
  // presenter repainting from it). When nothing does, an import hands each changed
  // block's tree to writer threads for its temporary pack (PackWriter) and goes on.
  virtual bool ShowsLoadedBlock() const { return true; }
};

}  // namespace qv
