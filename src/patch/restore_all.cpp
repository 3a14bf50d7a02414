// The whole-package restore: the baseline's index and data files, byte for byte.
#include <algorithm>

#include "package/store.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "platform/files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr char kRestoreSuffix[] = ".qvrestore";

fs::path Suffixed(const fs::path& path) {
  fs::path p = path;
  p += kRestoreSuffix;
  return p;
}

// Writes data file k of the baseline into `out`: its gaps, then every record's
// range from the kept original or from where the current index has the block.
bool BuildDataFile(Store& store, OriginalsStore& originals, const PackageIndex& base, int k, const fs::path& out) {
  FileSystem& files = store.files();
  const DataFileGaps& gaps = originals.baseline().dataFiles[std::size_t(k)];
  FileHandle file(files, files.Create(out));
  if (!file.valid() || !files.Resize(file.get(), gaps.length)) return false;
  std::uint64_t at = 0;
  for (const auto& [offset, length] : gaps.ranges) {
    if (length && !files.WriteAt(file.get(), gaps.bytes.data() + at, std::size_t(length), offset)) return false;
    at += length;
  }
  int first = 1;
  for (int i = 0; i < k; ++i) first += int(base.fileEntries[std::size_t(i)].size());
  const int last = first + int(base.fileEntries[std::size_t(k)].size());
  for (int n = first; n < last; ++n) {
    const IndexEntry& e = base.entries[std::size_t(n - 1)];
    if (e.storedSize == 0 || e.offset >= gaps.length) continue;
    auto bytes = originals.kept().count(n) ? originals.ReadKept(n)
                                           : ReadStoredBlock(files, store.packageIndex, n);
    if (!bytes) return false;
    // Only the part inside the file: a record reaching past its end read as zeros.
    const std::uint64_t length = std::min<std::uint64_t>({bytes->size(), e.storedSize, gaps.length - e.offset});
    if (length && !files.WriteAt(file.get(), bytes->data(), std::size_t(length), e.offset)) return false;
  }
  return files.Sync(file.get());
}

}  // namespace

const char* RestoreAllOriginals(Store& store, OriginalsStore& originals) {
  FileSystem& files = store.files();
  switch (originals.Load()) {
    case OriginalsStore::Loaded::None: return kNoOriginalsText;
    case OriginalsStore::Loaded::Damaged: return kOriginalsDamagedText;
    case OriginalsStore::Loaded::Ok: break;
  }
  const PackageIndex& current = store.packageIndex;
  const Baseline& baseline = originals.baseline();
  const PackageIndex base = ParseIndexImage(baseline.index, baseline.bigEndian, current.indexPath);

  // Saves keep the blocks, their order and their data files; a block never
  // replaced keeps its stored size. Anything else is not the baseline's game.
  if (base.blockCount() != current.blockCount() || base.dataFileCount != current.dataFileCount ||
      int(baseline.dataFiles.size()) != base.dataFileCount)
    return kRestoreMismatchText;
  for (int k = 0; k < base.dataFileCount; ++k)
    if (base.fileEntries[std::size_t(k)].size() != current.fileEntries[std::size_t(k)].size())
      return kRestoreMismatchText;
  for (int n = 1; n <= base.blockCount(); ++n)
    if (!originals.kept().count(n) &&
        std::uint32_t(base.entries[std::size_t(n - 1)].storedSize) !=
            std::uint32_t(current.entries[std::size_t(n - 1)].storedSize))
      return kRestoreMismatchText;

  // Every new file complete and flushed before anything is renamed.
  std::vector<std::pair<fs::path, fs::path>> renames;
  auto abandon = [&] {
    for (const auto& [made, target] : renames) files.Remove(made);
    return kRestoreFailedText;
  };
  for (int k = 0; k < base.dataFileCount; ++k) {
    const fs::path target = DataFileName(current, k);
    renames.emplace_back(Suffixed(target), target);
    if (!BuildDataFile(store, originals, base, k, renames.back().first)) return abandon();
  }
  renames.emplace_back(Suffixed(current.indexPath), current.indexPath);
  if (!WriteFileReplacing(files, renames.back().first, baseline.index.data(), baseline.index.size()))
    return abandon();
  // The data files first, the index last, each in one rename.
  for (const auto& [made, target] : renames)
    if (!files.Rename(made, target)) return abandon();
  return nullptr;
}

}  // namespace qv
