#include "browser/import_undo.h"

#include <cstring>

namespace qv {

bool ImportUndo::Keep(PackageModel& model) {
  Clear();
  Session& s = model.session();
  const FrameEntry* entry = model.CurrentEntry();
  BlockNode* leaf = model.CurrentLeaf();
  if (!entry || !leaf || !leaf->bytes) return false;
  Buffer copy = Buffer::TryAllocate(leaf->bytes.size());
  if (!copy) return false;
  std::memcpy(copy.data(), leaf->bytes.data(), leaf->bytes.size());
  bytes_ = std::move(copy);
  length_ = leaf->length;
  kind_ = leaf->kind;
  entry_ = *entry;
  block_ = s.open.currentBlock;
  frame_ = s.open.currentFrame;
  blockWasClean_ = !s.tree.root.modified && !model.ExistingTempPacks().count(block_);
  kept_ = true;
  return true;
}

void ImportUndo::Confirm(PackageModel& model) {
  if (!kept_) return;
  const BlockNode* leaf = model.CurrentLeaf();
  // Unchanged bytes: the import was refused or cancelled (a replaced buffer may
  // come back at the same address, so the bytes are compared).
  const bool changed = leaf && (leaf->bytes.size() != bytes_.size() || leaf->length != length_ ||
                                std::memcmp(leaf->bytes.data(), bytes_.data(), bytes_.size()) != 0);
  if (changed && model.session().open.currentBlock == block_)
    armed_ = true;
  else if (!armed_)
    Clear();
}

void ImportUndo::Clear() {
  kept_ = armed_ = false;
  bytes_ = Buffer();
  length_ = 0;
}

bool ImportUndo::Apply(PackageModel& model) {
  Session& s = model.session();
  if (!armed_ || s.open.currentBlock != block_) return false;
  BlockNode* leaf = FindNode(s.tree, entry_);
  if (!leaf || leaf->isContainer()) return false;
  leaf->bytes = std::move(bytes_);
  leaf->length = length_;
  leaf->kind = kind_;
  leaf->modified = true;
  if (blockWasClean_) {
    // Back to what the game's files hold: no pack, nothing to save for this block.
    const auto pack = model.TempPackOf(block_);
    if (model.ExistingTempPacks().count(block_) && s.files().Remove(pack)) model.NoteTempPack(block_, false);
    s.tree.root.modified = model.ExistingTempPacks().count(block_) != 0;
  } else {
    s.tree.root.modified = true;
  }
  Clear();
  return true;
}

}  // namespace qv
