/*
 * Keeps one read descriptor and the opening-time length per listed path, in the order given, until
 * destruction. Lookups scan the list by exact path, and reads go through positioned reads.
 */
#include "package/open_files.h"

#include <algorithm>

#include "platform/files.h"

namespace qv {

OpenFiles::OpenFiles(FileSystem& files, std::span<const std::filesystem::path> paths) : files_(files) {
  kept_.reserve(paths.size());
  for (const auto& path : paths) {
    File file{path};
    file.fd = files_.OpenRead(path);
    if (file.fd >= 0) {
      const auto size = files_.Size(file.fd);
      if (size) {
        file.size = *size;
      } else {
        // A file that opens but cannot be measured is closed and kept with fd -1, so Find still
        // returns it.
        files_.Close(file.fd);
        file.fd = -1;
      }
    }
    kept_.push_back(std::move(file));
  }
}

OpenFiles::~OpenFiles() {
  for (const File& file : kept_)
    if (file.fd >= 0) files_.Close(file.fd);
}

const OpenFiles::File* OpenFiles::Find(const std::filesystem::path& path) const {
  for (const File& file : kept_)
    if (file.path == path) return &file;
  return nullptr;
}

bool OpenFiles::Read(const File& file, std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const {
  if (file.fd < 0) return false;
  // A short positioned read (the file was cut) fails the call.
  while (length > 0) {
    // Each read asks for at most 1 GiB, so a larger range takes several calls.
    const std::uint64_t piece = std::min<std::uint64_t>(length, std::uint64_t(1) << 30);
    if (!files_.ReadAt(file.fd, out, std::size_t(piece), offset)) return false;
    out += piece;
    offset += piece;
    length -= piece;
  }
  return true;
}

}  // namespace qv
