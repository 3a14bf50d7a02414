/*
 * Implements FileSystem with POSIX calls, each reporting failure as false, -1, a negative status
 * or null rather than by throwing. ReadAt and WriteAt loop until the whole range is moved,
 * LockFolder polls flock until its deadline, and the std::filesystem calls take error codes so no
 * exception leaves this file.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace qv {

int FileSystem::OpenRead(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer.
  // Reads of regular files are not affected by it.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int FileSystem::OpenReadWrite(const std::filesystem::path& path) {
  // The 0666 mode is reduced by the process umask.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

int FileSystem::Create(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

void FileSystem::Close(int fd) { ::close(fd); }

std::optional<std::uint64_t> FileSystem::Size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return std::uint64_t(st.st_size);
}

bool FileSystem::Resize(int fd, std::uint64_t length) {
  // A length above INT64_MAX would turn negative as an off_t.
  if (length > std::uint64_t(INT64_MAX)) return false;
  return ::ftruncate(fd, off_t(length)) == 0;
}

void* FileSystem::Map(int fd, std::uint64_t offset, std::size_t length, bool writable) {
  // Faulting the pages in with one call instead of one trap per page.
  void* p = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                   MAP_SHARED | MAP_POPULATE, fd, off_t(offset));
  // MAP_FAILED becomes null, the failure value callers test.
  return p == MAP_FAILED ? nullptr : p;
}

void FileSystem::Unmap(void* address, std::size_t length) { ::munmap(address, length); }

bool FileSystem::ReadAt(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  while (length > 0) {
    ssize_t n = ::pread(fd, out, length, off_t(offset));
    // A call interrupted by a signal is repeated.
    if (n < 0 && errno == EINTR) continue;
    // A zero read means the file ended before length bytes and is a failure; a short positive read
    // continues from where it stopped.
    if (n <= 0) return false;
    out += n;
    length -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

bool FileSystem::WriteAt(int fd, const void* buffer, std::size_t length, std::uint64_t offset) {
  auto* in = static_cast<const char*>(buffer);
  while (length > 0) {
    ssize_t n = ::pwrite(fd, in, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure instead of being retried.
    if (n <= 0) return false;
    in += n;
    length -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

bool FileSystem::Sync(int fd) { return ::fsync(fd) == 0; }

bool FileSystem::SyncFileSystemOf(int fd) { return ::syncfs(fd) == 0; }

void FileSystem::StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

bool FileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool FileSystem::Remove(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

bool FileSystem::Link(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool FileSystem::CreateDirectories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Success is judged by the folder existing afterwards, so a folder that already existed counts
  // as created.
  return std::filesystem::is_directory(path, ec);
}

bool FileSystem::Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool FileSystem::SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

int FileSystem::LockFolder(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  // flock belongs to the open file description, so two opens in one process
  // exclude each other as two processes do.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kLockFailed;
  // The deadline is on the steady clock, so changes of the wall clock neither shorten nor lengthen
  // the wait.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    // Any error other than the lock being held ends at once as kLockFailed; a held lock ends as
    // kLockBusy only once the wait is over. The descriptor is closed in both cases.
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
      const int status = errno == EWOULDBLOCK ? kLockBusy : kLockFailed;
      ::close(fd);
      return status;
    }
    // Polls every 20 ms; with a wait of 0 the lock is tried once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void FileSystem::Unlock(int lock) {
  if (lock >= 0) ::close(lock);  // closing the description releases the flock
}

std::filesystem::path FileSystem::ResolveLinks(const std::filesystem::path& path) {
  // Folders on the way need no resolving: a rename inside a linked folder happens in
  // the real one. Only a link as the last name would be replaced instead of its file.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // A path that cannot be made absolute is used as given.
  if (ec) absolute = path;
  struct stat st;
  if (::lstat(absolute.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return absolute;
  auto resolved = std::filesystem::canonical(absolute, ec);
  // canonical fails on a dangling link, which then gives its own absolute path.
  return ec ? absolute : resolved;
}

bool FileSystem::IsRegularFile(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> FileSystem::ListFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error at any entry ends the listing with the names gathered so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code existsError;
    // exists follows links, so dangling links are left out.
    if (it->exists(existsError)) names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace qv
