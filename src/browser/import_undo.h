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
#include "browser/package_model.h"

namespace qv {

class ImportUndo {
 public:
  // Copies the current frame's leaf before an import. False (nothing kept) without
  // a current leaf or when no buffer can be had.
  bool Keep(PackageModel& model);
  // After the import: keeps the copy only when the leaf's bytes were replaced.
  void Confirm(PackageModel& model);
  // Forgets the copy (open, Save, Restore).
  void Clear();

  bool available() const { return armed_; }
  int block() const { return block_; }
  int frame() const { return frame_; }

  // Puts the kept bytes back. The block must be the loaded one (the caller loads
  // it first; see Browser::UndoImport). False when nothing is kept, another block
  // is loaded, or the frame no longer names a leaf; the tree is then unchanged.
  bool Apply(PackageModel& model);

 private:
  bool kept_ = false;
  bool armed_ = false;
  int block_ = 0;
  int frame_ = 0;
  FrameEntry entry_;
  Buffer bytes_;
  std::uint32_t length_ = 0;
  std::uint32_t kind_ = 0;
  bool blockWasClean_ = false;                  // no pack and no edit before the import
};

}  // namespace qv
