#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qv {

int FileSystem::OpenRead(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int FileSystem::OpenReadWrite(const std::filesystem::path& path) {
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
  if (length > std::uint64_t(INT64_MAX)) return false;
  return ::ftruncate(fd, off_t(length)) == 0;
}

void* FileSystem::Map(int fd, std::uint64_t offset, std::size_t length, bool writable) {
  // Faulting the pages in with one call instead of one trap per page.
  void* p = ::mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                   MAP_SHARED | MAP_POPULATE, fd, off_t(offset));
  return p == MAP_FAILED ? nullptr : p;
}

void FileSystem::Unmap(void* address, std::size_t length) { ::munmap(address, length); }

bool FileSystem::ReadAt(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  while (length > 0) {
    ssize_t n = ::pread(fd, out, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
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
    if (n <= 0) return false;
    in += n;
    length -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

bool FileSystem::Sync(int fd) { return ::fsync(fd) == 0; }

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
  return std::filesystem::is_directory(path, ec);
}

bool FileSystem::Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace qv
