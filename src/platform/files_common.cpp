// What every platform's file system shares: the operations std::filesystem does alike
// everywhere, the default instance and the whole-file helpers built on the others.
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace qv {

// CopyRange on Linux asks the kernel to copy pieces of at most 1 GiB with copy_file_range,
// advancing both offsets by what each call moved. The listed errno values mean the kernel refused
// these files, so the loop breaks and the buffered copy below carries on from the offsets already
// reached. Any other error, or a zero return because `from` ends early, fails the whole copy.
bool FileSystem::CopyRange(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset,
                           std::uint64_t length) {
#if defined(__linux__)
  while (length > 0) {
    // copy_file_range moves the offsets it is given, so fresh locals are built from the 64-bit
    // offsets on each pass; the offsets kept here stay the ones that count.
    auto in = off_t(fromOffset), out = off_t(toOffset);
    const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(std::min<std::uint64_t>(length, 1u << 30)), 0);
    if (n > 0) {
      fromOffset += std::uint64_t(n);
      toOffset += std::uint64_t(n);
      length -= std::uint64_t(n);
      continue;
    }
    if (n == 0) return false;  // `from` ends before the range
    if (errno == EINTR) continue;
    // Refused for these files or on this system: the bytes go the plain way.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
        errno == EPERM || errno == ETXTBSY)
      break;
    return false;
  }
  // After a break, `length` is above zero and the buffered loop copies whatever is left.
  if (length == 0) return true;
#endif
  // The buffered path uses a 1 MiB buffer allocated without throwing. For example, 2.5 MiB goes as
  // pieces of 1 MiB, 1 MiB and 0.5 MiB.
  constexpr std::size_t kPiece = std::size_t(1) << 20;
  std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kPiece]);
  if (!piece) return false;
  while (length > 0) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(length, kPiece));
    // A failed read or write stops the copy at once, and the pieces already written stay in `to`.
    if (!ReadAt(from, piece.get(), n, fromOffset) || !WriteAt(to, piece.get(), n, toOffset)) return false;
    fromOffset += n;
    toOffset += n;
    length -= n;
  }
  return true;
}

// Returns one result per path in the same order, and tries a path again each time it repeats.
std::vector<bool> FileSystem::RemoveEach(const std::vector<std::filesystem::path>& paths) {
  std::vector<bool> removed;
  for (const auto& path : paths) removed.push_back(Remove(path));
  return removed;
}

// On Windows the comparison folds only ASCII letters, so other bytes must match exactly; elsewhere
// the names must be byte-for-byte equal.
bool SameFileName(std::string_view a, std::string_view b) {
#ifdef _WIN32
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
#else
  return a == b;
#endif
}

void FileSystem::DeleteFolderTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is removed as a link and its
  // target is kept.
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status)) {
    if (!ec && fs::exists(status)) fs::remove(folder, ec);
    return;
  }
  // An iteration error ends the loop; the entries left behind then make the final remove of the
  // folder fail without a report.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    // is_directory follows links, so the is_symlink test keeps the walk from descending into a
    // linked folder.
    if (it->is_directory(entryError) && !it->is_symlink(entryError))
      DeleteFolderTree(it->path());
    else
      fs::remove(it->path(), entryError);
  }
  fs::remove(folder, ec);
}

// Works only on regular files, and fs::status follows links, so a link's target is the file that
// changes. The owner write bit is added only when it is missing.
void FileSystem::ClearReadOnly(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return;
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
}

std::string SystemErrorText() {
  // errno is copied before any other call can change it; an errno of 0 gives empty text.
  const int error = errno;
  return error == 0 ? std::string() : std::generic_category().message(error);
}

FileSystem& DefaultFileSystem() {
  // A function-local static is built on the first call, and C++ makes that first build
  // thread-safe.
  static FileSystem fs;
  return fs;
}

// A failed open returns the result as it was first constructed. After the data, `spare` zero bytes
// follow: size 10 with spare 1 gives an 11-byte buffer whose byte 10 is 0. An empty file skips the
// read.
ReadFileResult ReadWholeFile(FileSystem& fs, const std::filesystem::path& path, std::size_t spare) {
  ReadFileResult result;
  FileHandle file(fs, fs.OpenRead(path));
  if (!file.valid()) return result;
  auto size = fs.Size(file.get());
  if (!size) {
    result.status = ReadFileStatus::ReadFailed;
    return result;
  }
  result.size = *size;
  result.bytes = Buffer::TryAllocate(*size + spare);
  if (!result.bytes) {
    result.status = ReadFileStatus::NoMemory;
    return result;
  }
  if (*size && !fs.ReadAt(file.get(), result.bytes.data(), std::size_t(*size), 0)) {
    result.bytes = Buffer();
    result.status = ReadFileStatus::ReadFailed;
    return result;
  }
  if (spare) std::memset(result.bytes.data() + *size, 0, spare);
  result.status = ReadFileStatus::Ok;
  return result;
}

// Writes to the path plus ".part" (for example "a.ini" becomes "a.ini.part"), closes it, and only
// then renames it over the target. Any failure removes the part file, and the target is left
// untouched. Size 0 skips the write; the sync runs only when `flush` is set.
bool WriteFileReplacing(FileSystem& fs, const std::filesystem::path& path, const void* data,
                        std::size_t size, bool flush) {
  auto temp = path;
  temp += ".part";
  int fd = fs.Create(temp);
  if (fd < 0) return false;
  bool ok = (size == 0 || fs.WriteAt(fd, data, size, 0)) && (!flush || fs.Sync(fd));
  fs.Close(fd);
  if (ok) ok = fs.Rename(temp, path);
  if (!ok) fs.Remove(temp);
  return ok;
}

// Creates a probe file and removes it again; the result of the removal is ignored.
bool CanCreateFilesIn(FileSystem& fs, const std::filesystem::path& folder) {
  static std::atomic<unsigned> serial{0};
  // A name that no file of the game has, and that two probes at once do not share.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path probe =
      folder / ("Quorvel.probe." + std::to_string(stamp) + "." + std::to_string(serial++));
  const int fd = fs.Create(probe);
  if (fd < 0) return false;
  fs.Close(fd);
  fs.Remove(probe);
  return true;
}

}  // namespace qv
