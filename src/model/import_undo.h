// Undo of the last import into a frame. Before an import the frame's leaf is
// copied whole (its buffer carries a texture's lower mipmap levels past its
// length); Undo puts that copy back into the same frame of the same block and,
// when the block had no edit before the import, drops its temporary pack so the
// block is again as the game's files hold it.
//
// Threads: the model's thread only, like the model.
#pragma once

#include <cstdint>

#include "block/block_tree.h"
#include "model/package_model.h"

namespace qv {

class ImportUndo {
 public:
  // Copies the current frame's leaf before an import. False (nothing kept) without
  // a current leaf or when no buffer can be had. An undo kept earlier stays until
  // Confirm sees this import change the frame.
  bool Keep(PackageModel& model);
  // After the import: the copy becomes the undo when the leaf's bytes changed;
  // otherwise (cancelled or refused) it is dropped and the earlier undo stays.
  void Confirm(PackageModel& model);
  // Forgets everything (open, Save, Restore).
  void Clear();

  bool available() const { return undo_.kept; }
  int block() const { return undo_.block; }
  int frame() const { return undo_.frame; }

  // Puts the kept bytes back. The block must be the loaded one (the caller loads
  // it first; see Browser::UndoImport). False when nothing is kept, another block
  // is loaded, or the frame no longer names a leaf; the tree is then unchanged.
  bool Apply(PackageModel& model);

 private:
  struct Record {
    bool kept = false;
    int block = 0;
    int frame = 0;
    FrameEntry entry;
    Buffer bytes;
    std::uint32_t length = 0;
    std::uint32_t kind = 0;
    bool blockWasClean = false;  // no pack and no edit before the import
  };
  Record next_;  // taken before an import, not yet confirmed
  Record undo_;  // what Undo puts back
};

}  // namespace qv
