// The originals kept for one game: what its package looked like before the first
// Save that replaced a block, so that any block, or the whole package byte for
// byte, can be given back.
//
// Folder: <tool folder>/originals/<16 hex digits of the SHA-256 of the index's
// real path>/, with
//   "game.txt"     the index's real path (for people; not read back)
//   "baseline.qvo" written once, before the first Save writes anything: the
//                  index file whole, the byte order, every data file's length,
//                  and the bytes of each data file that no record uses (the
//                  gaps between and after records, deflated), since a full
//                  rewrite drops them. Ends with the SHA-256 of what precedes it.
//   "blocks.qvo"   an append-only list: for each block the first time a Save is
//                  about to replace it, its stored bytes as they were, with
//                  their SHA-256. A record cut short by a crash is ignored and
//                  cut away by the next keep.
// A loose file (a ".bin" or ".g1l" file opened on its own, one block) has a store
// of its own, named after its real path, whose baseline has an empty index and no
// data files; block 1 in blocks.qvo is the file whole as it was before the first
// Save that replaced it.
// Layouts: docs/patch-format.md.
//
// Thread-safety: one object per thread. Keep runs only under the Save's lock of
// the game (PackageLock), so two tools never keep originals of one game at once;
// the baseline reads the data files on threads of its own (one per file), so the
// FileSystem must allow opens, reads and views from several threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "package/package_index.h"
#include "patch/sha256.h"

namespace qv {

class FileSystem;
struct Store;

// Bytes of a data file that no record of the index used.
struct DataFileGaps {
  std::uint64_t length = 0;                                      // the file's length
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // (offset, length), rising
  std::vector<std::uint8_t> bytes;                               // the ranges' bytes, in order
};

struct Baseline {
  std::vector<std::uint8_t> index;  // the index file whole
  bool bigEndian = false;
  std::vector<DataFileGaps> dataFiles;  // one per data file of the index
};

struct KeptBlock {
  Sha256Digest hash{};
  std::uint64_t length = 0;
  std::uint64_t at = 0;  // where its bytes start in blocks.qvo
};

// What identifies a game's files whatever Saves did to them, recorded with its
// originals as "game.key": 64 hexadecimal digits of the SHA-256 of the index's
// header, its block count, how the blocks fall into data files, and each record's
// fourth field (no Save changes them). Empty for an image without records.
std::string GameKeyOfImage(std::span<const std::uint8_t> image, bool bigEndian);

// The index image parsed as the package reader parses it (records, data files).
PackageIndex ParseIndexImage(std::span<const std::uint8_t> image, bool bigEndian,
                             const std::filesystem::path& indexPath);

// What ReadStoredBlock does with a record that reaches past its data file's end
// (a cut copy of the game, or a damaged record claiming up to 4 GiB).
enum class PastEnd {
  Refuse,  // nullopt: the block cannot be read whole
  Cut,     // the part the file holds
};

// The stored bytes of block n (1-based) as the package holds them: its record's
// range of its data file, checked against the file's length before anything is
// allocated. Nullopt when n is out of range, the file cannot be read, or (Refuse)
// the range reaches past the file's end.
std::optional<std::vector<std::uint8_t>> ReadStoredBlock(FileSystem& fs, const PackageIndex& index, int n,
                                                         PastEnd pastEnd = PastEnd::Refuse);

// How many bytes of block n's record lie past its data file's end (0 when none,
// or when the file cannot be read).
std::uint64_t MissingBytes(FileSystem& fs, const PackageIndex& index, int n);

// "the kept original of block N", for messages.
std::string KeptBlockText(int block);

class OriginalsStore {
 public:
  // The store of the game whose index is `indexPath`. Holds `fs`, which must
  // outlive it. Reads nothing yet.
  OriginalsStore(FileSystem& fs, const std::filesystem::path& toolFolder, const std::filesystem::path& indexPath);

  const std::filesystem::path& folder() const { return folder_; }
  // The game's index or loose file, as given.
  const std::filesystem::path& game() const { return game_; }

  enum class Loaded { Ok, None, Damaged };
  // Reads the baseline and the list of kept blocks. None: nothing was kept yet.
  Loaded Load();
  const Baseline& baseline() const { return baseline_; }
  const std::map<int, KeptBlock>& kept() const { return kept_; }

  // A kept block's bytes, checked against its hash; nullopt when they cannot be
  // read or do not match (then the block is listed in damaged()).
  std::optional<std::vector<std::uint8_t>> ReadKept(int block);

  // A record of blocks.qvo found damaged: a header whose checksum or magic is
  // wrong (block 0: which block it held is not known) or, once read, bytes that do
  // not match their hash. Load lists damaged headers; ReadKept and VerifyKept add
  // damaged bytes. While a damaged header is listed, Keep refuses (it cannot know
  // whether a block was kept before), and nothing damaged is cut or overwritten.
  struct DamagedRecord {
    std::uint64_t at = 0;  // where in blocks.qvo
    int block = 0;
  };
  const std::vector<DamagedRecord>& damaged() const { return damaged_; }
  // Reads every kept block and checks it against its hash. True when none is damaged.
  bool VerifyKept();
  // The damaged records, one a line, named for the user (the file and where, or the block).
  std::string DamageText() const;

  // Before a Save replaces `blocks`: writes the baseline when there is none yet
  // (from the index file on disk and its data files), then appends the current
  // stored bytes of every block not kept before, flushed. False when anything
  // could not be read or written (nothing the Save needs has changed then).
  // `known` (may be null): an index already read from `indexPath`, used when it
  // holds exactly the records of the file on disk (else the file is parsed).
  bool Keep(const std::filesystem::path& indexPath, bool bigEndian, const std::set<int>& blocks,
            const PackageIndex* known = nullptr);

  // Before a Save replaces the loose file `file` (this store's game): keeps the
  // file whole as block 1 the first time, with a baseline that marks the store as
  // a loose file's, flushed. False when it could not be read or written, or when
  // the store holds a package's originals.
  bool KeepLooseFile(const std::filesystem::path& file);

  // Whether block n, never kept, has changed since the baseline in the package
  // `current` (its stored size, or the CRC-32 of its bytes against the fingerprint
  // taken with the baseline): another program changed it. Nullopt when that cannot
  // be told (a kept block, a store without fingerprints, the block unreadable).
  std::optional<bool> ChangedOutside(FileSystem& files, const PackageIndex& current, int n);

  // What the user is to be told once about this store, or empty: that Load took
  // over the originals of this game kept at its former place, or that Keep began a
  // baseline over files differing from those kept for the same game elsewhere.
  const std::string& notice() const { return notice_; }

  // Loaded (Load gave Ok) and a loose file's store: its baseline has no index.
  bool LooseFile() const { return loaded_ && baseline_.index.empty() && baseline_.dataFiles.empty(); }

 private:
  bool WriteBaseline(const PackageIndex& index, std::vector<std::uint8_t> image, bool bigEndian);
  enum class RecordState { Whole, Cut, Damaged };
  bool RecordAt(int fd, std::uint64_t size, std::uint64_t at, KeptBlock& k, int& block, RecordState& state);
  bool ZerosTo(int fd, std::uint64_t at, std::uint64_t size);
  bool ScanKept(std::uint64_t& goodEnd);
  void MarkDamaged(int block);
  bool Fingerprint(const PackageIndex& index, std::vector<std::uint32_t>& prints);
  static std::uint64_t InsideLength(const IndexEntry& e, std::uint64_t fileLength);
  void LoadFingerprints();
  const PackageIndex& BaseIndex();
  bool TakeOverMovedStore();
  void TellCopyDiffers(const PackageIndex& index);
  static void PutKept(std::vector<std::uint8_t>& records, int block, std::span<const std::uint8_t> bytes);
  // Writes `records` at `goodEnd` of blocks.qvo, flushed, and lists the kept blocks again.
  bool Append(const std::vector<std::uint8_t>& records, std::uint64_t goodEnd);

  FileSystem& fs_;
  std::filesystem::path game_, tool_, folder_;
  std::vector<std::uint32_t> fingerprints_;  // CRC-32 of every block at the baseline; empty when none
  PackageIndex baseIndex_;
  bool baseIndexParsed_ = false;
  std::string notice_;
  std::string copyOf_;                // the same game elsewhere, with originals of its own
  std::filesystem::path copyFolder_;  // and its store
  Baseline baseline_;
  std::map<int, KeptBlock> kept_;
  std::vector<DamagedRecord> damaged_;
  bool loaded_ = false;
};

// The one call the Save path makes before it writes anything, with the Save's
// lock held (RewritePackages' beforeWriting): keeps the originals of every block
// that has a temporary pack in `packFolder`, for the package open in `store`.
// True when there is nothing to keep or all was kept.
bool KeepOriginals(Store& store, const std::filesystem::path& packFolder);

// Before the Save of a loose file at `file` replaces it: keeps its original
// (OriginalsStore::KeepLooseFile) in the store of the file's real path. True when
// it was kept now or before.
bool KeepLooseFileOriginal(Store& store, const std::filesystem::path& file);

// Block numbers of the temporary packs in `packFolder` ("%.8d.sbd", block - 1)
// up to `blockCount`.
std::set<int> ListPackBlocks(const std::filesystem::path& packFolder, int blockCount);

}  // namespace qv
