// The package model: what is open, the package index, the loaded block with its
// frame and sound lists, the temporary packs of the open file, and the edits and
// exports of one frame as operations that return what happened. No display state
// and no Host: the presenter (Browser) shows, asks and plays; the command line and
// the batch procedures use the model directly.
//
// Messages. The model tells the user only through the Session's Ui (store.ui()):
// the game-running question, a damaged block (once per block and open), a failed
// save, temporary packs of another game (once per open), and what the layers below
// it tell (index, unpacking, picture files, allocation). Texts the front end is to
// show are returned instead.
//
// Disk. Opening and loading read only: no folder is deleted, no permission is
// changed, nothing is written, except that opening a package first finishes or
// undoes a Save of it that was cut short (package_commit.h). Writing is what SaveCurrentTempPack,
// CommitTempPacks, DeleteTempPacks, the imports (into memory; their packs on the
// next block change or save), the exports and the portrait dump say they do.
//
// Threads. Every operation runs on one thread at a time, the model's thread (the
// user-interface thread in the windowed program). A batch procedure calls the model
// on its worker thread only while that thread waits for it (see BatchController).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "block/block_tree.h"
#include "block/temp_pack_owner.h"
#include "model/session.h"
#include "package/package_rewrite.h"
#include "picture/texture.h"

namespace qv {

// The game's executables, closed on the user's consent when a file is opened.
inline constexpr char kGameExecutableTc[] = "Velk_tc.exe";
inline constexpr char kGameExecutableJp[] = "Velk_jp.exe";

// Blocks whose frames forced portrait import may replace.
inline bool IsPortraitBlock(int block) { return block == 18998 || block == 19998 || block == 19999; }

class PackageModel {
 public:
  // Holds `session`, which must outlive it.
  explicit PackageModel(Session& session);
  PackageModel(const PackageModel&) = delete;
  PackageModel& operator=(const PackageModel&) = delete;

  Session& session() { return session_; }
  const Session& session() const { return session_; }

  // When the game runs: asks once per run (through the Ui) whether to close it, and
  // closes the edition found first when the answer was yes.
  void CheckRunningGame();

  // Opens open.selectedPath: the package index read (or single-file mode for any
  // other name), the temporary packs of the file listed, position block 1 frame 1,
  // fileOpen on, no block loaded yet. selectedName defaults to the path's file name.
  // Without blocks: fileOpen off, position 0, the tree emptied; the result is then
  // kEmptyIndexText when the file exists (a file that cannot be read was told),
  // otherwise nullptr.
  const char* Open();

  // Counts the opens of this run: a view of the package's blocks that kept the
  // count knows when the index it was made from is gone (a new file, or a save
  // that opened the file again).
  long openGeneration() const { return openGeneration_; }

  // Loads block open.currentBlock (nothing when out of 1 … blockCount) into
  // session.tree and sets frameCount, soundCount, blockHasFrames, currentFrame (1,
  // or 0 without frames) and the enabling flags. A block that cannot be read or
  // parsed is told once per block and open; its text (kBlockReadFailedText,
  // kBlockDamagedText) is returned for the status pane, else nullptr. Decodes
  // nothing. `read`: the block's tree already read from where this would read it,
  // with nothing to tell; it is taken instead of reading the block again.
  const char* LoadCurrentBlock(BlockTree* read = nullptr);

  // The current frame's entry and leaf (null without one), its debug code (empty
  // without frames).
  const FrameEntry* CurrentEntry() const;
  BlockNode* CurrentLeaf();
  std::string CurrentDebugCode() const;

  // Save and Restore become enabled: the loaded block may have been edited.
  void MarkEdited();

  // ---- Temporary packs

  // The temporary pack of block n of the open file, and its folder.
  std::filesystem::path TempPackOf(int block) const;
  std::filesystem::path TempPackFolderPath() const;

  // The temporary-pack folder of the open file holds packs of another game folder
  // (see block/temp_pack_owner.h), found at the last open: they are not listed,
  // merged or deleted, and no pack of this file can be written there, so import,
  // forced import and batch import are disabled. The user is told once per open.
  bool TempPacksOfOtherGame() const { return otherGamePacks_; }

  // Creates the open file's temporary-pack folder and records the open file as the
  // owner of its packs. False, after telling the user kOtherGamePacksText, when the
  // folder holds packs of another game; a folder that cannot be created shows up
  // when the pack is written.
  bool EnsureTempPackFolder();

  // Temporary packs of the open file that exist (block numbers), as read at the
  // last open and kept up to date by every pack the model writes or deletes.
  const std::set<int>& ExistingTempPacks() const { return packs_; }
  // Records a pack written or deleted outside the model. Not locked: a worker calls
  // it between its blocking requests to the model's thread.
  void NoteTempPack(int block, bool exists);

  // Writes the loaded block to its temporary pack when it is modified. True when
  // nothing had to be written or the pack was written; false after a failed write
  // (told by the writer; the edit stays in memory, the block stays modified).
  bool SaveCurrentTempPack();

  // Deletes every temporary pack of the open file (listed afresh). False when one
  // could not be deleted; it stays listed.
  bool DeleteTempPacks();

  // Merges every temporary pack of the open file into the game's files (package:
  // RewritePackages with settings.packMode, which first keeps the originals of
  // the blocks it replaces, under its lock: KeepOriginals; when that fails only
  // kKeepOriginalsFailedText is told and nothing is written; loose file: its
  // original kept the same way, KeepLooseFileOriginal, then its pack of block 1
  // replaces it in one rename) and deletes the packs once that succeeded. On
  // failure the packs all stay, the user is told kSaveFailedText (after the
  // rewrite's own message) and the result is false. A loose file without a pack
  // has nothing to save: true. When the pack folder holds another game's packs
  // nothing is merged or deleted: false after kOtherGamePacksText. Neither opens
  // the file again nor touches busy.
  // `progress` follows the rewrite (RewritePackages). `packsStillApply`, when
  // given, runs under the Save's lock with the index as it is now, before the
  // originals are kept: it tells whether the packs still fit the game (a patch
  // checked before the lock, which another Save may have changed since); when it
  // returns false nothing is written, the packs (made for this Save only) are
  // deleted and the result is false; it tells its own refusal.
  bool CommitTempPacks(const RewriteProgress& progress = {}, const BeforeWriting& packsStillApply = {});

  // ---- One frame's import and export. Each returns the text the front end tells
  // afterwards, or nullptr; the layers below tell their own failures.

  // The current frame as showing, importing and exporting take it: a texture
  // whose layout reads (the leaf unchanged, every mipmap level kept), a sound, or
  // neither. Decodes nothing.
  struct PreparedFrame {
    enum Kind { None, Texture, Sound } kind = None;
    std::uint32_t width = 0, height = 0;  // of a texture
  };
  PreparedFrame PrepareCurrentFrame();

  // Replaces the current texture with the picture file (BMP, PNG, TGA or DDS) at
  // `path`, which must have the texture's size (`target` from PrepareCurrentFrame).
  const char* ImportPicture(const PreparedFrame& target, const std::string& path);
  // Replaces the current sound with the Ogg file at `path`, or a WAV file encoded
  // to Ogg Vorbis at settings.oggQuality, looping as its block's sounds loop.
  // A file that is neither, or an Ogg stream that is not Vorbis or does not
  // decode, is refused through the Ui with OggRefusalText naming the file.
  const char* ImportSound(const std::string& path);
  // Forced portrait import: the texture takes the picture's size. Nullopt: the
  // picture could not be read (nothing changed); otherwise the text to tell. With
  // logOut the new portrait is also written to facetemp.
  std::optional<const char*> ForcedImportPicture(const std::string& path);

  // The current frame decoded for an export or for showing (see DecodeFrameTexture).
  DecodedTexture DecodeCurrentTexture();
  // Writes `decoded` at `typed`: as PNG or TGA when the name ends in .png or .tga,
  // as a DDS of the texture's stored levels for .dds (any case); otherwise as a
  // 32-bit BMP, ".bmp" appended unless the name already ends so.
  const char* ExportPicture(const DecodedTexture& decoded, const std::string& typed);
  // Writes the current sound's Ogg stream at `typed`, ".ogg" appended likewise; a
  // name ending in .wav gets the decoded sound as 16-bit PCM instead.
  const char* ExportSound(const std::string& typed);

 private:
  void ScanTempPacks();
  void CheckTempPackOwner();
  // The owner record of the open file as it is now (see OwnerOfFile).
  std::optional<TempPackOwner> SelfOwner();
  void TellOtherGamePacks();
  bool WritePortraitDump(const BlockNode& leaf, const FrameEntry& entry);

  Session& session_;
  std::set<int> packs_;
  long openGeneration_ = 0;
  bool otherGamePacks_ = false;
  std::string otherGameFile_;  // the file the other game's packs were made for
  std::set<int> damageTold_;  // blocks of the open file whose damage the user was told
};

}  // namespace qv
