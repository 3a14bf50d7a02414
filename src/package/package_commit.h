// The commit of a Save: how the game's files change so that, killed or cut off
// from power at any instant, the package reads either as before the Save or as
// after it, and how the next open or Save finishes or undoes what was cut short.
//
// Files, each at its real place (symbolic links resolved, every name made and
// renamed in the folder of the file it replaces):
//   "DATA0.VLK.commit"       the commit record: the renames that put a Save's new
//                            files in place. It exists, complete, from the commit
//                            point until every rename is done.
//   "DATA0.VLK.commit.part"  the commit record being written (never valid).
//   "DATAk.VLK.new", "DATA0.VLK.new"  a full rewrite's new files before the commit.
//   "DATA0.VLK.part"         a new index being written (append rewrite).
//   "*.part" in the temporary-pack folder: a pack being written, by any process
//                            that has the game open and without the lock; the
//                            writer's own until kStalePartAge has passed.
// Commit record format: the line "QVCOMMIT 1", then per rename two paths, each
// written as its length in bytes in decimal, a newline, the path's bytes and a
// newline; then the line "END". A record without its last line is not valid.
//
// One Save at a time per package: every writer holds PackageLock, an advisory lock
// on the folder of the real index, for the whole of its work.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include "package/package_index.h"

namespace qv {

class FileSystem;
struct Store;

// Texts of an interrupted Save found at open.
// English: "The last save was interrupted; it has now been finished!"
inline constexpr char kSaveFinishedText[] = "上次保存被中断，现已完成保存！";
// English: "The last save was interrupted; the game's files are as before it, the edits are kept in the temporary files!"
inline constexpr char kSaveUndoneText[] = "上次保存被中断，游戏文件已恢复原样，修改仍保留在临时文件中！";
// English: "The last save was interrupted and the game's files could not be repaired!"
inline constexpr char kSaveRepairFailedText[] = "上次保存被中断，游戏文件修复失败！";
// English: "Another save of this game is running; nothing was saved, the edits are kept in the temporary files!"
inline constexpr char kSaveBusyText[] = "该游戏的另一个保存正在进行，未保存，修改仍保留在临时文件中！";

// A pack's unfinished file untouched for this long is a killed writer's leftover.
inline constexpr std::chrono::hours kStalePartAge{24};

// How long a Save waits for another Save of the same package before refusing.
inline constexpr std::chrono::milliseconds kSaveLockWait{3000};

// The index and the seven data file names of a package, links resolved.
struct PackageFiles {
  std::filesystem::path index;
  std::array<std::filesystem::path, kMaxDataFiles> data;

  std::filesystem::path Folder() const { return index.parent_path(); }
  std::filesystem::path Journal() const { return Suffixed(index, ".commit"); }
  static std::filesystem::path Suffixed(const std::filesystem::path& p, const char* suffix) {
    auto s = p;
    s += suffix;
    return s;
  }
};

// Resolves the index at `indexPath` and its data files (named as DataFileName
// names them beside `indexPath`, then each followed to its real place).
PackageFiles ResolvePackageFiles(FileSystem& fs, const std::filesystem::path& indexPath);

// Holds the package's advisory lock while it lives. Not copyable.
class PackageLock {
 public:
  PackageLock(FileSystem& fs, const PackageFiles& files, std::chrono::milliseconds wait);
  ~PackageLock();
  PackageLock(const PackageLock&) = delete;
  PackageLock& operator=(const PackageLock&) = delete;
  // Another holder kept the lock for the whole wait. A folder that cannot be locked
  // at all (a file system without locks) is not busy: the Save goes on unlocked.
  bool busy() const { return id_ == -1; }

 private:
  FileSystem& fs_;
  int id_;
};

enum class Recovery {
  Nothing,   // no interrupted Save was found
  Finished,  // a committed Save was completed
  Undone,    // an uncommitted Save's files were removed; the package is as before it
  Failed,    // something could not be renamed or removed; the files stay for the next try
  Busy,      // another Save holds the package (nothing was looked at)
};

// Writes the commit record for `renames` (from, to), flushed, and renames it in
// place: the commit point. Then does the renames, flushes their folders and
// removes the record. False when the record cannot be made (nothing was renamed)
// or, past the commit point, when a rename fails (the record stays, and Recover
// finishes the job). `committed` tells which.
bool CommitRenames(FileSystem& fs, const PackageFiles& files,
                   const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& renames,
                   bool& committed);

// With the lock held: finishes a committed Save (the record exists and is valid),
// or removes the leftovers of one that did not reach its commit point (files that
// only a Save holding the lock writes), and removes the pack folder's unfinished
// packs ("*.part") older than kStalePartAge. Never touches a complete pack, nor a
// fresh unfinished one: its writer (an import of another process) may be running.
Recovery RecoverLocked(FileSystem& fs, const PackageFiles& files, const std::filesystem::path& packFolder);

// For an open: when any sign of an interrupted Save lies beside the index at
// `indexPath` (or a stale unfinished pack in `packFolder`), takes the lock (waiting up to kSaveLockWait when a commit record
// shows another Save renaming, else not at all) and runs RecoverLocked. A clean
// package is only looked at (no lock, nothing written). Thread: the caller's.
Recovery RecoverInterruptedSave(FileSystem& fs, const std::filesystem::path& indexPath,
                                const std::filesystem::path& packFolder);

// The text the user is told once for a recovery at open; null for Nothing and Busy.
const char* RecoveryText(Recovery recovery);

}  // namespace qv
