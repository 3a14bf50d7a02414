// The one seam through which the tool touches files. The base class does the work
// with POSIX calls; tests derive from it to make chosen operations fail, so every
// failure path of a rewrite or a save can be driven.
//
// File descriptors are plain ints; -1 means failure. Paths are UTF-8 on this platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffer.h"

namespace qv {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Never waits for a writer: a named pipe or a device opens at once (and reads as
  // what it is), so a caller that checks IsRegularFile first cannot be held up.
  virtual int OpenRead(const std::filesystem::path& path);
  // Read and write; creates the file when it does not exist.
  virtual int OpenReadWrite(const std::filesystem::path& path);
  // Write only; creates the file or empties an existing one.
  virtual int Create(const std::filesystem::path& path);
  virtual void Close(int fd);

  virtual std::optional<std::uint64_t> Size(int fd);
  virtual bool Resize(int fd, std::uint64_t length);
  // Shared mapping of [offset, offset + length); offset is a multiple of the page size.
  virtual void* Map(int fd, std::uint64_t offset, std::size_t length, bool writable);
  virtual void Unmap(void* address, std::size_t length);
  virtual bool ReadAt(int fd, void* buffer, std::size_t length, std::uint64_t offset);
  virtual bool WriteAt(int fd, const void* buffer, std::size_t length, std::uint64_t offset);
  // Copies `length` bytes of `from` at `fromOffset` to `to` at `toOffset` (`to`
  // grows as needed). The kernel copies where it can (no trip through this
  // process's memory, shared extents where the file system has them); where it
  // refuses (another file system, a system without the call) the bytes go
  // through ReadAt and WriteAt in pieces of 1 MiB. False when `from` ends before
  // the range or a read or write fails; bytes already copied then stay.
  virtual bool CopyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t length);
  virtual bool Sync(int fd);
  // Flushes every file of the file system that holds `fd` at once: one flush for
  // many new files instead of one per file. On Windows, which flushes a whole volume
  // only for administrators, each file this process has open for writing on that
  // volume is flushed instead; `fd` and the files to flush must still be open.
  virtual bool SyncFileSystemOf(int fd);
  // Starts writing [offset, offset + length) out to the disk without waiting, so a
  // later Sync of a long file written piece by piece finds little left to do.
  // Only a hint: does nothing where the system cannot.
  virtual void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length);

  // Replaces `to` in one step when it exists.
  virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual bool Remove(const std::filesystem::path& path);
  // Remove of each path; element i says whether paths[i] was removed. This one
  // removes them one after another; a file system may remove them at once.
  virtual std::vector<bool> RemoveEach(const std::vector<std::filesystem::path>& paths);
  // A second name for the same file (a hard link); fails when `to` exists.
  virtual bool Link(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual bool CreateDirectories(const std::filesystem::path& path);
  virtual bool Exists(const std::filesystem::path& path);
  // True when `path` (links followed) is a regular file: not a folder, named pipe,
  // socket or device, which an input must never be opened as.
  virtual bool IsRegularFile(const std::filesystem::path& path);
  // The names of the entries of `folder` that exist (links followed), in no
  // particular order; empty when it cannot be read.
  virtual std::vector<std::string> ListFolder(const std::filesystem::path& folder);

  // Flushes a folder's entries (names made, renamed or removed in it) to the disk,
  // so that renames done before survive a power loss. False when the folder cannot
  // be opened or flushed.
  virtual bool SyncFolder(const std::filesystem::path& folder);

  // Takes an exclusive advisory lock on `folder` (it must exist), waiting at most
  // `wait` while another holder has it. Only callers of LockFolder respect it; two
  // holders exclude each other whether they are two processes or two calls in one.
  // Gives a lock id for Unlock (>= 0), kLockBusy when it was still held elsewhere
  // after the wait, kLockFailed when the folder cannot be opened or locked. The
  // lock ends with Unlock or with the process. Thread-safe.
  // On Windows, which locks no folder, the lock is held on a hidden file of this name
  // in the folder, there while the lock is held (and after a crash of its holder).
  static constexpr char kLockFileName[] = "Quorvel.lock";
  static constexpr int kLockBusy = -1;
  static constexpr int kLockFailed = -2;
  virtual int LockFolder(const std::filesystem::path& folder, std::chrono::milliseconds wait);
  virtual void Unlock(int lock);

  // Where a file named by `path` really lies: when `path` itself is a symbolic
  // link, the file it leads to (every link on the way resolved); otherwise `path`.
  // Always absolute. A dangling link gives its own path. Changes nothing on disk.
  virtual std::filesystem::path ResolveLinks(const std::filesystem::path& path);

  // Deletes `folder` with everything below it; a link is removed as itself, never
  // followed. Missing folders and files that cannot be deleted are passed over;
  // never fails.
  virtual void DeleteFolderTree(const std::filesystem::path& folder);
  // Gives the owner write permission when the regular file `path` lacks it (the
  // read-only attribute of the game's files); leaves times and other bits alone.
  // Failures are passed over.
  virtual void ClearReadOnly(const std::filesystem::path& path);
};

// The process's plain POSIX file system.
FileSystem& DefaultFileSystem();

// The system's reason for the last failed file call of this thread (errno, as the
// C library words it, e.g. "No space left on device"); empty when none is known,
// as after a failure a test's FileSystem made. Read it right after the failure:
// the next call may change it. Thread-safe.
std::string SystemErrorText();

// True when a folder takes the UTF-8 names `a` and `b` for one entry: equal bytes, and
// on Windows, whose file names ignore case, equal but for the case of ASCII letters.
// Thread-safe.
bool SameFileName(std::string_view a, std::string_view b);

// Closes a descriptor of `fs` when it goes out of scope.
class FileHandle {
 public:
  FileHandle(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) fs_.Close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  FileSystem& fs_;
  int fd_;
};

enum class ReadFileStatus { Ok, CannotOpen, NoMemory, ReadFailed };

struct ReadFileResult {
  ReadFileStatus status = ReadFileStatus::CannotOpen;
  Buffer bytes;            // the file's bytes followed by `spare` zero bytes
  std::uint64_t size = 0;  // the file's length
};

// Reads a whole file into one buffer with `spare` zeroed bytes after its end.
ReadFileResult ReadWholeFile(FileSystem& fs, const std::filesystem::path& path, std::size_t spare = 0);

// Writes a file so that a crash or a full disk never leaves it half written: the
// bytes go to a temporary name in the same folder, are flushed (unless `flush` is
// false: scratch files that need not survive a crash), and that file is renamed over
// `path`. False on any failure; `path` is then as it was.
bool WriteFileReplacing(FileSystem& fs, const std::filesystem::path& path, const void* data,
                        std::size_t size, bool flush = true);

// True when this user may create files in `folder`: makes an empty file of a name
// no other file has there and deletes it again. False for a folder that does not
// exist, is read-only for the user, or is on a read-only volume (a game under
// Program Files run without administrator rights). Thread-safe.
bool CanCreateFilesIn(FileSystem& fs, const std::filesystem::path& folder);

}  // namespace qv
