// What the front ends do with the originals store and patch files: the status of
// a game against its originals, making a patch, checking whether a patch fits,
// and writing the temporary packs that restoring or applying leaves for the
// game's normal Save; and the whole-package restore, byte for byte.
//
// The game is the package open in a Store (its index read); status and the
// restore of blocks also take a loose file, whose originals (OriginalsStore::
// LooseFile) make its one block the file whole. These functions read
// the game's files; only RestoreAllOriginals writes them, and the pack writers
// write only into the temporary-pack folder given. Messages go nowhere: results
// say what happened and the front end tells it.
//
// Another Save may replace the game's files while these read them. The status, the
// patches made and the fit of a patch are each taken from one state of the package:
// when another Save changed the index (or was committing) while blocks were read,
// the index is read again into the store and the blocks with it; after three such
// Saves in a row the reading is done once more under the Save's lock (refused,
// kPackageBusyText, when another Save keeps it for kSaveLockWait). Nothing waits
// for or holds up another Save otherwise.
//
// Thread-safety: one call at a time per Store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "patch/originals_store.h"
#include "patch/patch_file.h"

namespace qv {

struct Store;

// A kept block whose current stored bytes differ from its original.
struct ChangedBlock {
  int block = 0;
  std::uint64_t originalLength = 0, currentLength = 0;
};

struct GameStatus {
  OriginalsStore::Loaded loaded = OriginalsStore::Loaded::None;
  std::size_t keptBlocks = 0;
  std::vector<ChangedBlock> changed;  // rising block numbers
  bool unreadable = false;            // a block's current bytes could not be read
  std::vector<int> unreadableBlocks;  // which, rising
  std::string damage;                 // the damaged kept records, named (OriginalsStore::DamageText)
  std::vector<int> outside;           // blocks never kept that another program changed since the baseline
  bool packageBusy = false;           // other Saves kept changing the package: nothing compared
};

// Compares every kept block's current stored bytes with its original (of one
// state of the package; packageBusy when none could be had), and checks every
// kept original against its hash (`damage` names those that fail).
GameStatus ReadGameStatus(Store& store, OriginalsStore& originals);

// A patch of the saved edits: one entry per kept block that differs from its
// original (original hash: the kept one). Nullopt when nothing was kept, a block
// cannot be read or other Saves kept changing the package; `refusal` says why.
std::optional<PatchFile> MakePatchFromEdits(Store& store, OriginalsStore& originals, const char*& refusal);

// A patch of the pending temporary packs in `packFolder`: one entry per pack, the
// original being the block as the game's files hold it now.
std::optional<PatchFile> MakePatchFromPacks(Store& store, OriginalsStore& originals,
                                            const std::filesystem::path& packFolder, const char*& refusal);

enum class Fit {
  Fits,            // the block is the original the entry replaces
  AlreadyApplied,  // the block already holds the entry's new bytes
  Conflict,        // the block is something else (another mod, another version)
  Missing,         // the game has no such block
};

struct EntryFit {
  int block = 0;
  Fit fit = Fit::Conflict;
};

// The fit of every entry of `patch` with the package open in `store`, of one
// state of it (the index in `store` is that state's). `packageBusy` (may be null):
// set true when other Saves kept changing the package; the fits are not to be used.
std::vector<EntryFit> CheckPatch(Store& store, const PatchFile& patch, bool* packageBusy = nullptr);

// True when every entry `fits` found fitting fits the package open in `store`
// still. Called under the Save's lock (another Save may have come between the
// check and the applying), so it reads the package once, as it is.
bool StillFits(Store& store, const PatchFile& patch, const std::vector<EntryFit>& fits);

// Writes the temporary pack of every entry that fits into `packFolder`. False
// when one could not be written (the ones written are removed again).
bool WritePatchPacks(Store& store, const PatchFile& patch, const std::vector<EntryFit>& fits,
                     const std::filesystem::path& packFolder);

// Writes a temporary pack holding the original of each of `blocks` that differs
// from it; `restored` lists them, `noOriginal` those without a kept original.
// False when a kept original cannot be read or a pack not written (the packs
// written are removed again).
bool WriteRestorePacks(Store& store, OriginalsStore& originals, const std::set<int>& blocks,
                       const std::filesystem::path& packFolder, std::vector<int>& restored,
                       std::vector<int>& noOriginal);

// Gives back the index and every data file as the baseline holds them, byte for
// byte and at their lengths, whatever Saves changed since: every record's range
// from its kept original or, for a block never replaced, from where the current
// index has it; the gaps from the baseline. Written as a Save is: under the
// game's lock (waits kSaveLockWait, then kRestoreBusyText), after an interrupted
// Save was finished or undone (`packFolder`: the game's temporary packs, of which
// only unfinished ones of killed writers (kStalePartAge) are removed) and the index read again; new files beside
// the old ones, flushed, then one commit record (CommitRenames), so that killed at
// any instant the game reads its files as before or as restored, and the next
// open or Save completes a restore past its commit point. Refused (nothing
// written) when the current package cannot come from the baseline by Saves (a
// block never kept whose size differs, another data file count). Reads the index
// into `store` again. Nullptr on success, else the text to tell:
// kRestoreUnfinishedText when the commit's renames failed (the next open finishes them).
// `detail` (may be null) gets what a refusal names: the file and the system's
// reason, the block whose kept original is damaged, the bytes a cut data file lacks.
const char* RestoreAllOriginals(Store& store, OriginalsStore& originals, const std::filesystem::path& packFolder,
                                std::string* detail = nullptr);

// Parses "1,5,10-20" into block numbers; nullopt for anything else or a number
// out of 1 … blockCount.
std::optional<std::set<int>> ParseBlockList(const std::string& text, int blockCount);

}  // namespace qv
