// Save and Restore: every temporary pack of the open file reaches the game's files,
// or all of them are thrown away.
#include <algorithm>
#include <cstring>

#include "browser/session.h"
#include "package/alloc.h"
#include "package/package_rewrite.h"
#include "platform/files.h"

namespace qv {

bool Browser::DeleteTempPacks() {
  ScanTempPacks();
  FileSystem& files = session_.store.files();
  bool all = true;
  for (auto it = packs_.begin(); it != packs_.end();) {
    // A pack that cannot be deleted stays listed: the next load enables Save and Restore again.
    if (files.Remove(TempPackOf(*it))) {
      it = packs_.erase(it);
    } else {
      all = false;
      ++it;
    }
  }
  return all;
}

void Browser::ReloadAt(int block, int frame) {
  OpenState& o = session_.open;
  if (o.blockCount < 1) return;
  o.currentBlock = std::clamp(block, 1, o.blockCount);
  LoadCurrentBlock();
  if (frame != 0 && frame <= o.frameCount) {
    o.currentFrame = frame;
    ShowFrame();
  }
}

bool Browser::CommitTempPacks() {
  OpenState& o = session_.open;
  Store& store = session_.store;
  EnsureTempPackFolder();
  bool saved;
  if (!o.singleFileMode) {
    saved = RewritePackages(store, TempPackFolderPath(), session_.settings.packMode);
  } else {
    // The pack of block 1 replaces the loose file in one rename, or not at all; a
    // link is followed, so the file it names is the one replaced.
    const auto pack = TempPackOf(1);
    if (!store.files().Exists(pack)) return true;  // nothing was changed
    ReadFileResult bytes = ReadWholeFile(store.files(), pack);
    if (bytes.status == ReadFileStatus::NoMemory) ShowAllocFailure(store.ui(), bytes.size);
    saved = bytes.status == ReadFileStatus::Ok &&
            WriteFileReplacing(store.files(), store.files().ResolveLinks(o.selectedPath), bytes.bytes.data(),
                               std::size_t(bytes.size));
  }
  // The packs go only once their content is in the game's files; after a failure
  // they stay for the next Save.
  if (saved)
    DeleteTempPacks();
  else
    session_.host().Tell(kSaveFailedText);
  return saved;
}

void Browser::Save() {
  OpenState& o = session_.open;
  // A loaded block whose pack cannot be written keeps its edit in memory; saving
  // the rest and opening again would throw it away.
  if (!SaveCurrentTempPack()) return;
  const int block = o.currentBlock, frame = o.currentFrame;
  o.busy = true;
  CommitTempPacks();
  o.busy = false;
  OpenSelectedFile();
  ReloadAt(block, frame);
}

void Browser::Restore() {
  OpenState& o = session_.open;
  o.canRestore = false;
  EnsureTempPackFolder();
  DeleteTempPacks();
  const int frame = o.currentFrame;
  LoadCurrentBlock();
  if (frame != 0 && frame <= o.frameCount) {
    o.currentFrame = frame;
    ShowFrame();
  }
  o.canSave = false;
}

}  // namespace qv
