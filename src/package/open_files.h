// Files a job keeps open from its start to its end, so that reading each of
// twenty thousand blocks does not open, measure and close its data file again.
// Only for files that nothing replaces while the job runs (the package's data
// files during an export or a listing): a file renamed over one of them would go
// on being read through the old descriptor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace qv {

class FileSystem;

class OpenFiles {
 public:
  struct File {
    std::filesystem::path path;
    int fd = -1;             // -1: the file could not be opened or measured
    std::uint64_t size = 0;  // its length when it was opened
  };

  // Opens each path for reading (never creating it) and takes its length. `files`
  // must outlive this object and allow ReadAt from several threads at once.
  OpenFiles(FileSystem& files, std::span<const std::filesystem::path> paths);
  // Closes every file.
  ~OpenFiles();
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  // The entry for `path` (compared as given), null when it is not one of the kept
  // files. A kept file that could not be opened has fd -1. Thread-safe.
  const File* Find(const std::filesystem::path& path) const;

  // Copies `length` bytes at `offset` of an opened file into `out`; false when the
  // range lies past the file's end now (it may have been cut since) or a read
  // fails. Thread-safe (positioned reads).
  bool Read(const File& file, std::uint64_t offset, std::uint64_t length, std::uint8_t* out) const;

 private:
  FileSystem& files_;
  std::vector<File> kept_;
};

}  // namespace qv
