// The whole-package restore: the baseline's index and data files, byte for byte,
// committed as a full rewrite is (package_commit.h).
#include <algorithm>

#include "package/package_commit.h"
#include "package/store.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "platform/files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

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

bool WriteIndexFile(FileSystem& files, const std::vector<std::uint8_t>& image, const fs::path& out) {
  FileHandle file(files, files.Create(out));
  return file.valid() && (image.empty() || files.WriteAt(file.get(), image.data(), image.size(), 0)) &&
         files.Sync(file.get());
}

// Saves keep the blocks, their order and their data files; a block never
// replaced keeps its stored size. Anything else is not the baseline's game.
bool CameFromBaseline(const PackageIndex& base, const PackageIndex& current, const OriginalsStore& originals) {
  if (base.blockCount() != current.blockCount() || base.dataFileCount != current.dataFileCount ||
      int(originals.baseline().dataFiles.size()) != base.dataFileCount)
    return false;
  for (int k = 0; k < base.dataFileCount; ++k)
    if (base.fileEntries[std::size_t(k)].size() != current.fileEntries[std::size_t(k)].size()) return false;
  for (int n = 1; n <= base.blockCount(); ++n)
    if (!originals.kept().count(n) && std::uint32_t(base.entries[std::size_t(n - 1)].storedSize) !=
                                          std::uint32_t(current.entries[std::size_t(n - 1)].storedSize))
      return false;
  return true;
}

}  // namespace

const char* RestoreAllOriginals(Store& store, OriginalsStore& originals, const fs::path& packFolder) {
  FileSystem& files = store.files();
  const fs::path indexPath = store.packageIndex.indexPath;
  // The same lock as a Save: no Save of this game runs while the files are rebuilt,
  // and none can change the blocks read from the current package.
  const PackageFiles game = ResolvePackageFiles(files, indexPath);
  PackageLock lock(files, game, kSaveLockWait);
  if (lock.busy()) return kRestoreBusyText;
  // A Save cut short is finished or undone first, and the index read as it is now:
  // another process may have saved since the package was opened.
  if (RecoverLocked(files, game, packFolder) == Recovery::Failed) return kSaveRepairFailedText;
  ReadPackageIndex(store, indexPath);
  if (store.packageIndex.blockCount() == 0) return kRestoreFailedText;  // the reading told why

  switch (originals.Load()) {
    case OriginalsStore::Loaded::None: return kNoOriginalsText;
    case OriginalsStore::Loaded::Damaged: return kOriginalsDamagedText;
    case OriginalsStore::Loaded::Ok: break;
  }
  const Baseline& baseline = originals.baseline();
  const PackageIndex base = ParseIndexImage(baseline.index, baseline.bigEndian, indexPath);
  if (!CameFromBaseline(base, store.packageIndex, originals)) return kRestoreMismatchText;

  // The new files beside the ones they replace, at their real places, under the
  // names a full rewrite uses: until the commit record names them, the next open
  // or Save removes them as leftovers.
  std::vector<std::pair<fs::path, fs::path>> renames;
  auto abandon = [&] {
    for (const auto& [made, target] : renames) files.Remove(made);
    return kRestoreFailedText;
  };
  for (int k = 0; k < base.dataFileCount; ++k) {
    const fs::path& target = game.data[std::size_t(k)];
    renames.emplace_back(PackageFiles::Suffixed(target, ".new"), target);
    if (!BuildDataFile(store, originals, base, k, renames.back().first)) return abandon();
  }
  renames.emplace_back(PackageFiles::Suffixed(game.index, ".new"), game.index);
  if (!WriteIndexFile(files, baseline.index, renames.back().first)) return abandon();
  bool committed = false;
  const bool done = CommitRenames(files, game, renames, committed);
  ReadPackageIndex(store, indexPath);
  if (done) return nullptr;
  // Past the commit point the record stays and the next open or Save completes it.
  return committed ? kRestoreUnfinishedText : abandon();
}

}  // namespace qv
