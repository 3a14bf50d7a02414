/*
 * Moves bytes between a caller's buffer and a file at a 64-bit position that each call advances,
 * reopening the file on every call. Read checks the range against both the recorded and the
 * current length, then copies through Transfer's bounded mapped views. Write uses one positioned
 * write and may cut the file after it.
 */
#include "package/mapped_file.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace qv {

bool MappedFile::Open(const std::filesystem::path& p) {
  position = 0;
  granularity = kGranularity;
  path = p;
  size = 0;
  FileHandle file(fs_, fs_.OpenReadWrite(path));
  if (!file.valid()) {
    // A read-only file can still be read.
    FileHandle readOnly(fs_, fs_.OpenRead(path));
    if (!readOnly.valid()) return false;
    auto length = fs_.Size(readOnly.get());
    if (!length) return false;
    size = *length;
    return true;
  }
  auto length = fs_.Size(file.get());
  if (!length) return false;
  size = *length;
  return true;
}

bool MappedFile::Transfer(int fd, std::uint8_t* buffer, std::uint64_t length) {
  const std::uint64_t g = granularity;
  // The first view starts at the position rounded down to the granularity. With 64 KiB granules,
  // position 100000 and length 10, the one view spans 65536 to 100010, and the copy starts 34464
  // bytes into it.
  const std::uint64_t start = position / g * g;
  const std::uint64_t end = position + length;  // callers checked that this does not wrap
  const std::uint64_t view = std::uint64_t(kViewGranules) * g;
  for (std::uint64_t v = start; v < end; v += view) {
    const std::uint64_t viewEnd = std::min(v + view, end);
    void* mapped = fs_.Map(fd, v, std::size_t(viewEnd - v), false);
    if (!mapped) return false;
    // Only the first view can begin before the position; later views copy from their own start.
    const std::uint64_t from = std::max(v, position);
    auto* at = static_cast<std::uint8_t*>(mapped) + (from - v);
    std::uint8_t* mine = buffer + (from - position);
    std::memcpy(mine, at, std::size_t(viewEnd - from));
    fs_.Unmap(mapped, std::size_t(viewEnd - v));
  }
  return true;
}

bool MappedFile::Read(void* buffer, std::uint64_t length) {
  if (length == 0 || position > size || length > size - position) return false;
  FileHandle file(fs_, fs_.OpenRead(path));
  if (!file.valid()) return false;
  // The file may have been cut by someone else since Open; touching a mapped page
  // past its end would fault.
  auto actual = fs_.Size(file.get());
  if (!actual || position > *actual || length > *actual - position) return false;
  if (!Transfer(file.get(), static_cast<std::uint8_t*>(buffer), length)) return false;
  position += length;
  return true;
}

bool MappedFile::Write(const void* buffer, std::uint64_t length) {
  if (length == 0 || position > UINT64_MAX - length - granularity) return false;
  FileHandle file(fs_, fs_.OpenReadWrite(path));
  if (!file.valid()) return false;
  auto current = fs_.Size(file.get());
  if (!current) return false;
  const std::uint64_t g = granularity;
  const std::uint64_t end = position + length;
  const std::uint64_t spanEnd = (end + g - 1) / g * g;
  // The file ends at the last written byte, unless the write ends exactly on a
  // granule boundary inside a longer file.
  const std::uint64_t finalLength = end < spanEnd ? end : std::max(*current, end);
  if (!fs_.WriteAt(file.get(), buffer, std::size_t(length), position)) {
    // Restores the length from before the call, undoing any growth the failed write caused.
    fs_.Resize(file.get(), *current);
    return false;
  }
  position = end;
  if (*current > finalLength && !fs_.Resize(file.get(), finalLength)) return false;
  size = finalLength;
  return true;
}

bool MappedFile::Cut(std::uint64_t at) {
  FileHandle file(fs_, fs_.OpenReadWrite(path));
  if (!file.valid() || !fs_.Resize(file.get(), at)) return false;
  size = at;
  return true;
}

bool MappedFile::Sync() {
  FileHandle file(fs_, fs_.OpenReadWrite(path));
  return file.valid() && fs_.Sync(file.get());
}

}  // namespace qv
