// Which game a folder of temporary packs belongs to.
//
// The pack folder is named after the opened file only ("temppacks/DATA0.VLK/"), so
// two game folders share it. A small record file in the folder, written when the
// first pack of a game goes there, names the file the packs were made for:
//
//   file=<the opened file's path with links resolved; '%', CR and LF as %25, %0D, %0A>
//   size=<its length in bytes, decimal>
//   crc=<CRC-32 of the index header and of the last field of each record within
//        its first kOwnerProbeBytes bytes, 8 lower-case hexadecimal digits>
//
// The path tells two installs apart; the size and the fields of the leading
// records that no Save changes tell apart two games that took turns at the same
// path (another version installed there). A folder without a record (written
// before records existed) belongs to whichever file opens it, as it always did.
//
// Threads: none of this locks; one caller at a time per folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv {

class FileSystem;

inline constexpr char kOwnerRecordName[] = "owner.txt";
inline constexpr std::uint64_t kOwnerProbeBytes = 4096;

// The opened file a pack folder's packs were made for.
struct TempPackOwner {
  std::string file;        // resolved path
  std::uint64_t size = 0;  // length in bytes
  std::uint32_t crc = 0;   // see OwnerOfFile

  bool operator==(const TempPackOwner&) const = default;
};

// The owner record of the file at `path` as it is now: its path with links
// resolved (as far as they exist) and, for a package index, its length (the
// record count) and the CRC of its header and of the last field of its first
// records: what a Save leaves unchanged, so that a Save by another tool folder
// does not orphan this folder's packs. A loose file (`isIndex` false) is named by
// its path alone. Nullopt when the file cannot be read.
std::optional<TempPackOwner> OwnerOfFile(FileSystem& files, const std::filesystem::path& path,
                                         bool isIndex = true);

// The record text of `owner`, and back. ParseOwnerRecord gives nullopt for a text
// that is not a whole record.
std::string OwnerRecordText(const TempPackOwner& owner);
std::optional<TempPackOwner> ParseOwnerRecord(const std::string& text);

enum class PackFolderOwner {
  Unrecorded,  // no record: the packs (if any) are taken as the opened file's
  ThisFile,    // the record names the opened file, or names another but no pack is left
  OtherFile,   // packs of another file (or of an unreadable record) lie in the folder
};

struct PackFolderCheck {
  PackFolderOwner owner = PackFolderOwner::Unrecorded;
  // OtherFile: the file the record names, or empty when the record cannot be read.
  std::string recordedFile;
};

// True when `folder` holds a temporary pack ("%.8d.sbd").
bool FolderHoldsTempPacks(const std::filesystem::path& folder);

// Whose packs lie in `folder`, for the opened file `self` (nullopt: the opened file
// cannot be read, and only a folder without packs or without a record is its own).
// Reads only; changes nothing on disk.
PackFolderCheck CheckTempPackFolder(FileSystem& files, const std::filesystem::path& folder,
                                    const std::optional<TempPackOwner>& self);

// Makes `folder` (created when missing) the pack folder of `self`: writes the
// record unless it already names `self`. Refuses (false, nothing written) when the
// folder holds packs of another file. False also when the folder or the record
// cannot be written.
bool ClaimTempPackFolder(FileSystem& files, const std::filesystem::path& folder, const TempPackOwner& self);

// After the packs of `self` were merged or thrown away: removes the record when no
// pack is left in `folder`; otherwise (a pack that could not be deleted) writes it
// again for `self` as it is now, since a save changes the index the record was
// taken from. False when the record could not be removed or written.
bool SettleTempPackFolder(FileSystem& files, const std::filesystem::path& folder,
                          const std::optional<TempPackOwner>& self);

}  // namespace qv
