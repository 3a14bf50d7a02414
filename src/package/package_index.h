// The package index "DATA0.VLK" and the data files DATA1.VLK … DATA7.VLK.
//
// Index layout: a 32-byte header carried unchanged, then 32-byte records
// (offset, unpackedSize, storedSize, extra), each an unsigned 64-bit value in the
// package byte order. Record i describes block i + 1. The data file of a record
// follows from the order: record 0 is in data file 1; a later record with offset 0
// and a non-zero unpacked size starts the next data file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qv {

class FileSystem;
struct Store;

inline constexpr int kMaxDataFiles = 7;
inline constexpr std::uint64_t kIndexHeaderSize = 32;
inline constexpr std::uint64_t kIndexRecordSize = 32;

struct IndexEntry {
  std::uint64_t offset = 0;
  std::uint64_t unpackedSize = 0;
  std::uint64_t storedSize = 0;
  std::uint64_t extra = 0;
};

struct PackageIndex {
  std::filesystem::path indexPath;
  std::vector<IndexEntry> entries;  // block n is entries[n - 1]
  std::array<std::vector<IndexEntry>, kMaxDataFiles> fileEntries;
  int dataFileCount = 0;
  // The index file as it was read (length and CRC-32 of its bytes): another Save
  // that replaced it since is told by IndexFileChanged.
  std::uint64_t fileSize = 0;
  std::uint32_t fileCrc = 0;
  // The data files' paths as found beside the index (FindDataFiles); empty paths
  // are formed by DataFileName.
  std::array<std::filesystem::path, kMaxDataFiles> dataPaths;

  void Clear();
  int blockCount() const { return int(entries.size()); }
};

// Empties store.packageIndex and fills it from the index file at `path`, and decides
// store.packageBigEndian from this index alone (false when it lists no record).
// Reports to the user through store's Ui:
// a file that cannot be read ("索引文件读取失败！"), a buffer that cannot be had, an
// eighth data file ("超出最大分包数了！"). The index is left with what could be loaded.
void ReadPackageIndex(Store& store, const std::filesystem::path& path);

// Fills index.entries, fileEntries and dataFileCount from the bytes of an index
// file exactly as ReadPackageIndex reads them (indexPath, fileSize and fileCrc are
// left alone), and gives the byte order that reading decides. Shows nothing; false
// when an eighth data file cut the list short (the records before it are loaded).
// A Save checks with it that the index it is about to write reads back as meant.
bool DecodeIndexImage(std::span<const std::uint8_t> image, PackageIndex& index, bool& bigEndian);

// True when the index file at index.indexPath no longer holds the bytes `index` was
// read from (another Save replaced or extended it, or it cannot be read now): block
// places taken from `index` may then point into other bytes of the data files.
// Reads the whole index; shows nothing.
bool IndexFileChanged(FileSystem& files, const PackageIndex& index);

// Path of data file k + 1 (k = 0 … 6): the one ReadPackageIndex found (index.
// dataPaths), else the index path without its last five characters, then k + 1
// and ".VLK". Formed whether or not the file exists.
std::filesystem::path DataFileName(const PackageIndex& index, int k);

// The data files beside the index `indexPath`, as DataFileName forms their names,
// except that a name no file has is replaced by the name of a file of the same
// folder that differs from it only in the case of ASCII letters ("data1.vlk" of
// a copy made on a file system that ignores case). Only the first `count` are
// looked for so; the folder is listed at most once.
std::array<std::filesystem::path, kMaxDataFiles> FindDataFiles(FileSystem& fs, const std::filesystem::path& indexPath,
                                                               int count = kMaxDataFiles);

// True when `name` is the name of a package index, "DATA0.VLK", in any case.
bool IsIndexFileName(std::string_view name);

// Index k (0-based) of the data file holding block n (1-based, 1 <= n <= block count);
// nullopt outside that range.
std::optional<int> DataFileOfBlock(const PackageIndex& index, int n);

}  // namespace qv
