// Applying a patch to the package open in a Store: the new bytes of the entries
// that fit become temporary packs in a folder of this apply's own, and the game's
// Save merges that folder alone.
//
// The packs never go to the game's shared pack folder: there any later Save (an
// import's, the window's) would merge them without the patch's check, and a
// refused or killed apply would leave edits nobody made. The own folder
// ("<tool folder>/applying/<n>/") is held by an advisory lock (FileSystem::
// LockFolder) for as long as the apply runs; every apply first removes the folders
// whose lock nobody holds (applies that were killed), and removes its own at the
// end, whatever happened.
//
// The Save is the normal one (RewritePackages with the game's lock, recovery,
// every safety): under its lock, before anything is written, the patch's fit is
// checked again on the package as it is then (another Save may have changed a
// block since CheckPatch) and the originals of the blocks it replaces are kept.
//
// Thread-safety: one call at a time per Store; applies in other processes or
// threads at once each take a folder of their own.
#pragma once

#include <vector>

#include "package/package_rewrite.h"
#include "patch/patch_ops.h"

namespace qv {

struct Store;

enum class ApplyOutcome {
  Applied,          // every entry that fits is in the game's files; the index read again
  Overtaken,        // another Save changed a block meanwhile; nothing written (kPatchOvertakenText told)
  Busy,             // another Save held the game for kSaveLockWait; nothing written (told)
  CannotWritePacks, // the apply's own packs could not be written; nothing written (kApplyPacksFailedText told)
  Failed,           // the Save refused or failed (told); the game's files are as before, or a
                    // Save past its commit point is completed by the next open
};

// Applies the entries of `patch` that `fits` (CheckPatch on the same package)
// found fitting, saving with `packMode`. Tells what went wrong through store.ui(),
// in the words of an apply (no pack is left to save again). Leaves no pack behind.
ApplyOutcome ApplyPatch(Store& store, const PatchFile& patch, const std::vector<EntryFit>& fits, int packMode,
                        const RewriteProgress& progress = {});

}  // namespace qv
