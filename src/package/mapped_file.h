// Reads and writes a file at 64-bit positions, opening the file for each operation
// and closing it again (no handle is kept between calls).
//
// A read maps the span from the position rounded down to the granularity (64 KiB)
// in views of at most 128 granularities (8 MiB), so a block of any size moves
// through a bounded amount of address space. A write goes through positioned
// writes: writing through a shared mapping costs a fault and a block reservation
// per page (less than half the speed of a plain copy), and a full disk would fault
// the process instead of failing the call.
#pragma once

#include <cstdint>
#include <filesystem>

namespace qv {

class FileSystem;

class MappedFile {
 public:
  static constexpr std::uint32_t kGranularity = 64 * 1024;
  static constexpr std::uint32_t kViewGranules = 128;

  explicit MappedFile(FileSystem& fs) : fs_(fs) {}

  // position := 0; creates the file when missing; size := its length. False when the
  // file cannot be opened or created.
  bool Open(const std::filesystem::path& path);

  // Copies `length` bytes at `position` into `buffer` and advances. Fails, reading
  // nothing, for a length of 0 or a range past the end of the file. Never changes
  // the file's length.
  bool Read(void* buffer, std::uint64_t length);

  // Copies `length` bytes to `position` (growing the file as needed) and advances.
  // When the write ends inside the mapped span the file is cut right after the
  // written bytes, so a write ends the file unless it ends exactly on a granule
  // boundary of a longer file. Fails for a length of 0, or when the file cannot be
  // opened or written (a full disk among them); the file's length is then as it was.
  bool Write(const void* buffer, std::uint64_t length);

  // Sets the file's end at `at` (a shorter file grows with zero bytes).
  bool Cut(std::uint64_t at);

  // Flushes the file's written bytes to the disk.
  bool Sync();

  std::uint64_t position = 0;
  std::uint32_t granularity = kGranularity;
  std::filesystem::path path;
  std::uint64_t size = 0;

 private:
  bool Transfer(int fd, std::uint8_t* buffer, std::uint64_t length);

  FileSystem& fs_;
};

}  // namespace qv
