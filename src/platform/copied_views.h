// A FileSystem whose small read-only views are private copies of the file's bytes
// instead of mappings.
//
// Reading a block maps a view, copies it out and drops the view at once. For a
// block of a few KiB the two system calls around the copy cost more than reading
// the bytes, and while other threads of the process run (the writer threads of a
// batch export), dropping a mapping also stops every core they run on to flush its
// address translations. A copy read with pread holds the same bytes as the view
// would when it was made; nothing else differs for a view that is only read.
#pragma once

#include <mutex>
#include <unordered_set>

#include "platform/files.h"

namespace qv {

class CopiedViewFileSystem : public FileSystem {
 public:
  // Larger views are mapped as the base class does.
  static constexpr std::size_t kCopiedViewLimit = std::size_t(1) << 20;

  // A read-only view of at most kCopiedViewLimit bytes: a heap copy of the bytes,
  // null when they cannot all be read (the file is shorter, or no memory). Other
  // views: FileSystem::Map. Either is given back with Unmap. Thread-safe.
  void* Map(int fd, std::uint64_t offset, std::size_t length, bool writable) override;
  void Unmap(void* address, std::size_t length) override;

 private:
  std::mutex mutex_;
  std::unordered_set<void*> copies_;
};

}  // namespace qv
