/*
 * Keeps a copy of the current frame's leaf before an import and restores it on Undo. Keep fills
 * next_, Confirm moves it into undo_ only when the leaf really changed and the same block is still
 * loaded, and Apply writes undo_ back into the tree and then empties it, so each undo applies
 * once. Every import must sit between one Keep and one Confirm.
 */
#include "model/import_undo.h"

#include <cstring>
#include <utility>

namespace qv {

bool ImportUndo::Keep(PackageModel& model) {
  // Resetting first means a failed Keep leaves no stale pending copy, while undo_ stays untouched.
  next_ = Record();
  Session& s = model.session();
  const FrameEntry* entry = model.CurrentEntry();
  BlockNode* leaf = model.CurrentLeaf();
  if (!entry || !leaf || !leaf->bytes) return false;
  Buffer copy = Buffer::TryAllocate(leaf->bytes.size());
  if (!copy) return false;
  std::memcpy(copy.data(), leaf->bytes.data(), leaf->bytes.size());
  next_.bytes = std::move(copy);
  next_.length = leaf->length;
  next_.kind = leaf->kind;
  next_.entry = *entry;
  next_.block = s.open.currentBlock;
  next_.frame = s.open.currentFrame;
  // Judged before the import: the loaded tree has no edit and the block has no temporary pack.
  next_.blockWasClean = !s.tree.root.modified && !model.ExistingTempPacks().count(next_.block);
  next_.kept = true;
  return true;
}

void ImportUndo::Confirm(PackageModel& model) {
  if (!next_.kept) return;
  const BlockNode* leaf = model.CurrentLeaf();
  // Unchanged bytes: the import was refused or cancelled (a replaced buffer may
  // come back at the same address, so the bytes are compared).
  const Record& r = next_;
  const bool changed = leaf && (leaf->bytes.size() != r.bytes.size() || leaf->length != r.length ||
                                std::memcmp(leaf->bytes.data(), r.bytes.data(), r.bytes.size()) != 0);
  if (changed && model.session().open.currentBlock == r.block) undo_ = std::move(next_);
  next_ = Record();
}

void ImportUndo::Clear() {
  next_ = Record();
  undo_ = Record();
}

bool ImportUndo::Apply(PackageModel& model) {
  Session& s = model.session();
  if (!undo_.kept || s.open.currentBlock != undo_.block) return false;
  // The leaf is found again through the saved entry rather than a pointer, since the block may
  // have been reloaded since Keep.
  BlockNode* leaf = FindNode(s.tree, undo_.entry);
  if (!leaf || leaf->isContainer()) return false;
  leaf->bytes = std::move(undo_.bytes);
  leaf->length = undo_.length;
  leaf->kind = undo_.kind;
  leaf->modified = true;
  const int block = undo_.block;
  if (undo_.blockWasClean) {
    // Back to what the game's files hold: no pack, nothing to save for this block.
    if (model.ExistingTempPacks().count(block) && s.files().Remove(model.TempPackOf(block)))
      model.NoteTempPack(block, false);
    // A pack that could not be removed stays listed, so the root stays modified and Save still
    // sees the block.
    s.tree.root.modified = model.ExistingTempPacks().count(block) != 0;
  } else {
    s.tree.root.modified = true;
  }
  undo_ = Record();
  return true;
}

}  // namespace qv
