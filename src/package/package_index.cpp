/*
 * Loads a package's index file whole and keeps its length and CRC-32, so IndexFileChanged can tell
 * later whether it was rewritten. It decodes the fixed-size records into one flat list and one
 * list per data file. A record after the first with offset 0 and a nonzero unpacked size opens the
 * next data file. Data file names are built from the index path and, when absent, matched
 * case-insensitively against a single folder listing.
 */
#include "package/package_index.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <libdeflate.h>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv {

void PackageIndex::Clear() {
  indexPath.clear();
  entries.clear();
  for (auto& list : fileEntries) list.clear();
  dataFileCount = 0;
  fileSize = 0;
  fileCrc = 0;
  for (auto& path : dataPaths) path.clear();
}

void ReadPackageIndex(Store& store, const std::filesystem::path& path) {
  PackageIndex& index = store.packageIndex;
  index.Clear();
  index.indexPath = path;

  // An index that cannot be read lists no block; its order is the little-endian one.
  store.packageBigEndian = false;
  auto file = ReadWholeFile(store.files(), path);
  if (file.status == ReadFileStatus::NoMemory) {
    ShowAllocFailure(store.ui(), file.size);
    return;
  }
  if (file.status != ReadFileStatus::Ok) {
    store.ui().Tell(kIndexReadFailedText);
    return;
  }

  const std::uint64_t length = file.size;
  index.fileSize = length;
  index.fileCrc = std::uint32_t(libdeflate_crc32(0, file.bytes.data(), std::size_t(length)));
  bool big = false;
  if (!DecodeIndexImage({file.bytes.data(), std::size_t(length)}, index, big)) store.ui().Tell("超出最大分包数了！");
  store.packageBigEndian = big;
  // Only the first dataFileCount names are searched for on disk; the rest keep their built names.
  index.dataPaths = FindDataFiles(store.files(), path, index.dataFileCount);
}

bool DecodeIndexImage(std::span<const std::uint8_t> image, PackageIndex& index, bool& bigEndian) {
  index.entries.clear();
  for (auto& list : index.fileEntries) list.clear();
  const std::uint64_t length = image.size();
  // An image shorter than 64 bytes gives no record, and a trailing partial record is dropped by
  // the division.
  const std::uint64_t records = length < 64 ? 0 : (length - kIndexHeaderSize) / kIndexRecordSize;
  const std::uint8_t* bytes = image.data();

  // A little-endian reading of record 0's unpacked size above 4 GiB can only mean the
  // fields are big-endian. Decided afresh for every index read: a run may open a
  // little-endian package after a big-endian one.
  bigEndian = records >= 1 && LoadLE64(bytes + 40) > 0x100000000ull;
  const bool big = bigEndian;

  index.dataFileCount = 1;
  index.entries.reserve(std::size_t(records));
  for (std::uint64_t i = 0; i < records; ++i) {
    const std::uint8_t* record = bytes + kIndexHeaderSize + i * kIndexRecordSize;
    IndexEntry e;
    e.offset = PackageOrder64(big, LoadLE64(record));
    e.unpackedSize = PackageOrder64(big, LoadLE64(record + 8));
    e.storedSize = PackageOrder64(big, LoadLE64(record + 16));
    e.extra = PackageOrder64(big, LoadLE64(record + 24));
    // Example: records 0 to 2 go to fileEntries[0]. If record 3 reads offset 0 with a nonzero
    // unpacked size, it and those after it go to fileEntries[1], and dataFileCount becomes 2.
    if (e.offset == 0 && i > 0 && e.unpackedSize != 0) {
      // Returns with the entries read so far kept; the caller then tells the user.
      if (index.dataFileCount == kMaxDataFiles) return false;
      ++index.dataFileCount;
    }
    index.entries.push_back(e);
    index.fileEntries[std::size_t(index.dataFileCount - 1)].push_back(e);
  }
  return true;
}

bool IndexFileChanged(FileSystem& files, const PackageIndex& index) {
  const auto file = ReadWholeFile(files, index.indexPath);
  // An index that can no longer be read counts as changed.
  return file.status != ReadFileStatus::Ok || file.size != index.fileSize ||
         libdeflate_crc32(0, file.bytes.data(), std::size_t(file.size)) != index.fileCrc;
}

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Folds only ASCII letters; other bytes must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool IsIndexFileName(std::string_view name) { return SameIgnoringCase(name, "DATA0.VLK"); }

std::array<std::filesystem::path, kMaxDataFiles> FindDataFiles(FileSystem& fs, const std::filesystem::path& indexPath,
                                                               int count) {
  PackageIndex names;
  names.indexPath = indexPath;
  std::array<std::filesystem::path, kMaxDataFiles> paths;
  std::optional<std::vector<std::string>> listed;
  for (int k = 0; k < kMaxDataFiles; ++k) {
    std::filesystem::path& path = paths[std::size_t(k)];
    path = DataFileName(names, k);
    if (k >= count || fs.Exists(path)) continue;
    // The folder is listed at most once per call, and only when a name is missing.
    if (!listed) listed = fs.ListFolder(path.parent_path().empty() ? "." : path.parent_path());
    const std::string wanted = PathToUtf8(path.filename());
    for (const std::string& name : *listed)
      if (SameIgnoringCase(name, wanted)) {
        path.replace_filename(PathFromUtf8(name));
        break;
      }
  }
  return paths;
}

std::filesystem::path DataFileName(const PackageIndex& index, int k) {
  if (k >= 0 && k < kMaxDataFiles && !index.dataPaths[std::size_t(k)].empty()) return index.dataPaths[std::size_t(k)];
  std::string base = PathToUtf8(index.indexPath);
  // Drops the last five characters: for "DATA0.VLK" the base is "DATA", and k = 0 gives
  // "DATA1.VLK".
  base.resize(base.size() >= 5 ? base.size() - 5 : 0);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%d.VLK", k + 1);
  return PathFromUtf8(base + suffix);
}

std::optional<int> DataFileOfBlock(const PackageIndex& index, int n) {
  if (n < 1 || n > index.blockCount()) return std::nullopt;
  std::size_t before = 0;
  for (int k = 0; k < kMaxDataFiles; ++k) {
    before += index.fileEntries[std::size_t(k)].size();
    // Blocks are numbered from 1 across files in order. With 3 blocks in file 0 and 2 in file 1,
    // block 4 gives n - 1 = 3. That is not below 3 at k = 0 but is below 5 at k = 1, so the result
    // is 1.
    if (std::size_t(n - 1) < before) return k;
  }
  return std::nullopt;
}

}  // namespace qv
