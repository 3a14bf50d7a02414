// The file system on Windows: the C runtime's descriptors opened with the wide-character
// calls, always in binary mode (the "LWC" magic holds 0x1A, which ends a text-mode
// read, and text mode would turn LF into CR LF), and never inherited by child
// processes. The operations the C runtime lacks go to the descriptor's handle.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// CreateFileW instead of _wopen, for the share mode: every open file may be renamed,
// replaced or deleted by another process (or this one) while open, as on POSIX. With
// _wopen's share mode a Save could not rename a new index over the one another
// process is reading. The handle becomes a C runtime descriptor, binary, not inherited.
int Open(const std::filesystem::path& path, int flags) {
  const int mode = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
  const DWORD access = mode == _O_RDWR     ? GENERIC_READ | GENERIC_WRITE
                       : mode == _O_WRONLY ? GENERIC_WRITE
                                           : GENERIC_READ;
  HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                flags & _O_CREAT ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  // Emptied here rather than by CREATE_ALWAYS, which refuses an existing hidden file.
  if ((flags & _O_TRUNC) && !::SetEndOfFile(handle)) {
    ::CloseHandle(handle);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                   (mode == _O_RDONLY ? _O_RDONLY : 0) | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

// The descriptors open for writing, for SyncFileSystemOf: Windows cannot flush a whole
// volume without administrator rights, so the files this process writes are flushed
// one by one instead. A descriptor leaves the set before it is closed.
std::mutex writersMutex;
std::set<int> writers;

int OpenWriter(const std::filesystem::path& path, int flags) {
  const int fd = Open(path, flags);
  if (fd >= 0) {
    std::lock_guard guard(writersMutex);
    writers.insert(fd);
  }
  return fd;
}

std::optional<DWORD> VolumeOf(int fd) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(HandleOf(fd), &info)) return std::nullopt;
  return info.dwVolumeSerialNumber;
}

// Reads or writes at most 1 GiB per call, at `offset`, without moving a position
// other threads rely on (there is none: every transfer names its offset).
bool Transfer(int fd, void* buffer, std::size_t length, std::uint64_t offset, bool write) {
  HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  auto* at = static_cast<char*>(buffer);
  while (length > 0) {
    const DWORD chunk = DWORD(std::min<std::size_t>(length, std::size_t(1) << 30));
    OVERLAPPED where{};
    where.Offset = DWORD(offset);
    where.OffsetHigh = DWORD(offset >> 32);
    DWORD done = 0;
    const BOOL ok = write ? ::WriteFile(handle, at, chunk, &done, &where)
                          : ::ReadFile(handle, at, chunk, &done, &where);
    if (!ok || done == 0) return false;
    at += done;
    length -= done;
    offset += done;
  }
  return true;
}

DWORD Granularity() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

}  // namespace

int FileSystem::OpenRead(const std::filesystem::path& path) { return Open(path, _O_RDONLY); }

int FileSystem::OpenReadWrite(const std::filesystem::path& path) { return OpenWriter(path, _O_RDWR | _O_CREAT); }

int FileSystem::Create(const std::filesystem::path& path) {
  return OpenWriter(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
}

void FileSystem::Close(int fd) {
  {
    std::lock_guard guard(writersMutex);
    writers.erase(fd);
  }
  ::_close(fd);
}

std::optional<std::uint64_t> FileSystem::Size(int fd) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(HandleOf(fd), &size)) return std::nullopt;
  return std::uint64_t(size.QuadPart);
}

bool FileSystem::Resize(int fd, std::uint64_t length) {
  if (length > std::uint64_t(INT64_MAX)) return false;
  return ::_chsize_s(fd, static_cast<long long>(length)) == 0;
}

// Windows maps from multiples of the allocation granularity (64 KiB), not of the
// page size: the view starts at the granule below `offset`, and the address given
// out points `offset` into it. Views are granule-aligned in memory as well, which
// Unmap uses to find the view's start again.
void* FileSystem::Map(int fd, std::uint64_t offset, std::size_t length, bool writable) {
  if (length == 0) return nullptr;
  static const DWORD granularity = Granularity();
  const std::uint64_t start = offset / granularity * granularity;
  const std::size_t lead = std::size_t(offset - start);
  HANDLE mapping = ::CreateFileMappingW(HandleOf(fd), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, 0,
                                        nullptr);
  if (!mapping) return nullptr;
  void* view = ::MapViewOfFile(mapping, writable ? FILE_MAP_WRITE : FILE_MAP_READ, DWORD(start >> 32),
                               DWORD(start), lead + length);
  // The view keeps the mapping object alive.
  ::CloseHandle(mapping);
  return view ? static_cast<char*>(view) + lead : nullptr;
}

void FileSystem::Unmap(void* address, std::size_t) {
  static const DWORD granularity = Granularity();
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  ::UnmapViewOfFile(reinterpret_cast<void*>(at / granularity * granularity));
}

bool FileSystem::ReadAt(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
  return Transfer(fd, buffer, length, offset, false);
}

bool FileSystem::WriteAt(int fd, const void* buffer, std::size_t length, std::uint64_t offset) {
  return Transfer(fd, const_cast<void*>(buffer), length, offset, true);
}

bool FileSystem::Sync(int fd) { return ::FlushFileBuffers(HandleOf(fd)) != 0; }

// Every file open for writing on the volume of `fd` (`fd` among them), each flushed:
// the descriptors stay in the set, and so open, while the lock is held.
bool FileSystem::SyncFileSystemOf(int fd) {
  const auto volume = VolumeOf(fd);
  if (!volume) return false;
  bool ok = Sync(fd);
  std::lock_guard guard(writersMutex);
  for (const int writer : writers)
    if (writer != fd && VolumeOf(writer) == volume) ok = Sync(writer) && ok;
  return ok;
}

// Windows has no call that starts writing a range out without waiting; the hint is dropped.
void FileSystem::StartWriteback(int, std::uint64_t, std::uint64_t) {}

// MoveFileEx with REPLACE_EXISTING is the one call that puts a file in place of an
// existing one; plain rename fails when the target exists. Windows refuses to
// replace a file while another process has a view of it mapped or holds it open
// without delete sharing (a second instance of the tool reading a block, a virus
// scanner): such a refusal passes within moments, so it is tried again for up to
// two seconds before the rename is given up.
bool FileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = ::GetLastError();
    const bool passing = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                         error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
    if (!passing || attempt == 100) return false;
    ::Sleep(20);
  }
}

bool FileSystem::Remove(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return true;
  // A read-only file cannot be deleted on Windows; on POSIX its folder decides.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  return ::DeleteFileW(path.c_str()) != 0;
}

bool FileSystem::Link(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0;
}

bool FileSystem::CreateDirectories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

bool FileSystem::Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// NTFS has no call that flushes a folder's entries: the rename itself is written
// through (MOVEFILE_WRITE_THROUGH in Rename), so there is nothing left to flush.
bool FileSystem::SyncFolder(const std::filesystem::path&) { return true; }

namespace {

// Lock ids and the handles of the lock files that hold the locks.
std::mutex locksMutex;
std::map<int, HANDLE> locks;
int nextLock = 0;

}  // namespace

// Windows locks no folder handle (LockFileEx on one fails), so the lock is taken on a
// hidden file in the folder, made by the locker and deleted by it before it lets go.
// A waiter may thus lock a file already deleted; it holds the lock only when the
// folder's file of that name is still the one it locked, and otherwise tries again.
// A lock belongs to its handle, so two calls in one process exclude each other as two
// processes do.
namespace {

std::optional<std::pair<DWORD, std::uint64_t>> FileIdOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return std::pair{info.dwVolumeSerialNumber, std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

HANDLE OpenLockFile(const std::filesystem::path& file, DWORD disposition) {
  return ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_HIDDEN, nullptr);
}

// The locked file still has its name: opening that name again finds the same file.
bool StillNamed(HANDLE locked, const std::filesystem::path& file) {
  HANDLE again = OpenLockFile(file, OPEN_EXISTING);
  if (again == INVALID_HANDLE_VALUE) return false;
  const auto id = FileIdOf(again);
  ::CloseHandle(again);
  return id && id == FileIdOf(locked);
}

}  // namespace

int FileSystem::LockFolder(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return kLockFailed;
  const std::filesystem::path file = folder / kLockFileName;
  const auto start = std::chrono::steady_clock::now();
  // A file being deleted by the last holder refuses opens for a moment; that moment
  // is waited out even by a caller that does not wait for a holder.
  const auto until = start + std::max(wait, std::chrono::milliseconds(250));
  const auto holderUntil = start + wait;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (;; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    const auto now = std::chrono::steady_clock::now();
    if (handle == INVALID_HANDLE_VALUE) {
      handle = OpenLockFile(file, OPEN_ALWAYS);
      if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && now < until) continue;
        return kLockFailed;
      }
    }
    OVERLAPPED whole{};
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
      if (StillNamed(handle, file)) break;
      ::CloseHandle(handle);  // locked a file its holder deleted: try the name again
      handle = INVALID_HANDLE_VALUE;
      if (now >= until) return kLockBusy;
      continue;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION || now >= holderUntil) {
      ::CloseHandle(handle);
      return error == ERROR_LOCK_VIOLATION ? kLockBusy : kLockFailed;
    }
  }
  std::lock_guard lock(locksMutex);
  const int id = nextLock++;
  locks[id] = handle;
  return id;
}

void FileSystem::Unlock(int lock) {
  HANDLE handle = nullptr;
  {
    std::lock_guard guard(locksMutex);
    auto it = locks.find(lock);
    if (it == locks.end()) return;
    handle = it->second;
    locks.erase(it);
  }
  // The file goes while the lock is still held (a waiter then finds its file gone
  // or replaced); closing the handle releases the lock.
  FILE_DISPOSITION_INFO gone{TRUE};
  ::SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
  ::CloseHandle(handle);
}

std::filesystem::path FileSystem::ResolveLinks(const std::filesystem::path& path) {
  // Only a link as the last name would be replaced instead of its file.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(absolute, ec))) return absolute;
  auto resolved = std::filesystem::canonical(absolute, ec);
  return ec ? absolute : resolved;
}

bool FileSystem::IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::vector<std::string> FileSystem::ListFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code existsError;
    if (it->exists(existsError)) names.push_back(PathToUtf8(it->path().filename()));
  }
  return names;
}

}  // namespace qv
