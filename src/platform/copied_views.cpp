/*
 * Serves small read-only views as heap copies and passes all others to FileSystem; copies_ records
 * which addresses are copies, so Unmap frees those instead of unmapping them.
 */
#include "platform/copied_views.h"

#include <cstdlib>

namespace qv {

void* CopiedViewFileSystem::Map(int fd, std::uint64_t offset, std::size_t length, bool writable) {
  // Writable views, empty views and views over kCopiedViewLimit stay real mappings.
  if (writable || length == 0 || length > kCopiedViewLimit) return FileSystem::Map(fd, offset, length, writable);
  void* copy = std::malloc(length);
  if (!copy) return nullptr;
  if (!ReadAt(fd, copy, length, offset)) {
    std::free(copy);
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  copies_.insert(copy);
  return copy;
}

void CopiedViewFileSystem::Unmap(void* address, std::size_t length) {
  {
    std::lock_guard lock(mutex_);
    // erase removes only an address Map copied; any other address goes to the base class after the
    // lock is released.
    if (copies_.erase(address)) {
      std::free(address);
      return;
    }
  }
  FileSystem::Unmap(address, length);
}

}  // namespace qv
