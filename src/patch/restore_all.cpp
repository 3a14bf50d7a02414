// The whole-package restore: the baseline's index and data files, byte for byte,
// committed as a full rewrite is (package_commit.h).
#include <algorithm>
#include <cstdio>

#include "package/package_commit.h"
#include "package/store.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Why a data file could not be built: the text to tell, and what it names.
struct BuildFailure {
  const char* text = nullptr;
  std::string detail;
};

std::string Located(const fs::path& path, const std::string& reason) {
  return PathToUtf8(path) + (reason.empty() ? std::string() : Tr("：") + reason);
}

// Writes data file k of the baseline into `out`: its gaps, then every record's
// range from the kept original or from where the current index has the block.
bool BuildDataFile(Store& store, OriginalsStore& originals, const PackageIndex& base, int k, const fs::path& out,
                   BuildFailure& failure) {
  FileSystem& files = store.files();
  const DataFileGaps& gaps = originals.baseline().dataFiles[std::size_t(k)];
  const auto cannotWrite = [&] {
    failure = {kRestoreFailedText, Located(out, SystemErrorText()) + Tr(kRestoreRoomText)};
    return false;
  };
  FileHandle file(files, files.Create(out));
  if (!file.valid() || !files.Resize(file.get(), gaps.length)) return cannotWrite();
  std::uint64_t at = 0;
  for (const auto& [offset, length] : gaps.ranges) {
    if (length && !files.WriteAt(file.get(), gaps.bytes.data() + at, std::size_t(length), offset))
      return cannotWrite();
    at += length;
  }
  int first = 1;
  for (int i = 0; i < k; ++i) first += int(base.fileEntries[std::size_t(i)].size());
  const int last = first + int(base.fileEntries[std::size_t(k)].size());
  for (int n = first; n < last; ++n) {
    const IndexEntry& e = base.entries[std::size_t(n - 1)];
    if (e.storedSize == 0 || e.offset >= gaps.length) continue;
    // Only the part inside the file: a record reaching past the kept file's end
    // was zeros already.
    const std::uint64_t wanted = std::min<std::uint64_t>(std::uint32_t(e.storedSize), gaps.length - e.offset);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (originals.kept().count(n)) {
      bytes = originals.ReadKept(n);
      if (!bytes) {
        failure = {kOriginalsDamagedText, KeptBlockText(n)};
        return false;
      }
    } else {
      // A block never replaced comes from the game's files as they are; a cut
      // data file is refused, as a Save refuses it, not made zeros for good.
      bytes = ReadStoredBlock(files, store.packageIndex, n, PastEnd::Cut);
      const int now = DataFileOfBlock(store.packageIndex, n).value_or(0);
      const fs::path current = DataFileName(store.packageIndex, now);
      if (!bytes) {
        failure = {kBlockUnreadableText, Located(current, SystemErrorText())};
        return false;
      }
      if (bytes->size() < wanted) {
        failure = {kRestoreDataCutText, PathToUtf8(current) + Tr("：缺少 ") +
                                            std::to_string(MissingBytes(files, store.packageIndex, n)) + Tr(" 字节")};
        return false;
      }
      if (originals.ChangedOutside(files, store.packageIndex, n) == std::optional<bool>(true)) {
        // Not the block the baseline had, and no original of it was kept.
        failure = {kRestoreMismatchText, Formatted(Tr("数据块 %d：已被其他程序改动"), n)};
        return false;
      }
    }
    const std::uint64_t length = std::min<std::uint64_t>(bytes->size(), wanted);
    if (length && !files.WriteAt(file.get(), bytes->data(), std::size_t(length), e.offset)) return cannotWrite();
  }
  return files.Sync(file.get()) || cannotWrite();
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

const char* RestoreAllOriginals(Store& store, OriginalsStore& originals, const fs::path& packFolder,
                                std::string* detail) {
  std::string ignored;
  std::string& why = detail ? *detail : ignored;
  why.clear();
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
    case OriginalsStore::Loaded::Damaged:
      why = PathToUtf8(originals.folder());
      return kOriginalsDamagedText;
    case OriginalsStore::Loaded::Ok: break;
  }
  // A damaged record may have held any block's original: nothing is restored.
  if (!originals.damaged().empty()) {
    why = originals.DamageText();
    return kOriginalsDamagedText;
  }
  const Baseline& baseline = originals.baseline();
  const PackageIndex base = ParseIndexImage(baseline.index, baseline.bigEndian, indexPath);
  if (!CameFromBaseline(base, store.packageIndex, originals)) return kRestoreMismatchText;

  // The new files beside the ones they replace, at their real places, under the
  // names a full rewrite uses: until the commit record names them, the next open
  // or Save removes them as leftovers.
  std::vector<std::pair<fs::path, fs::path>> renames;
  BuildFailure failure{kRestoreFailedText, {}};
  auto abandon = [&] {
    why = failure.detail;
    for (const auto& [made, target] : renames) files.Remove(made);
    return failure.text;
  };
  for (int k = 0; k < base.dataFileCount; ++k) {
    const fs::path& target = game.data[std::size_t(k)];
    renames.emplace_back(PackageFiles::Suffixed(target, ".new"), target);
    if (!BuildDataFile(store, originals, base, k, renames.back().first, failure)) return abandon();
  }
  renames.emplace_back(PackageFiles::Suffixed(game.index, ".new"), game.index);
  if (!WriteIndexFile(files, baseline.index, renames.back().first)) {
    failure = {kRestoreFailedText, Located(renames.back().first, SystemErrorText()) + Tr(kRestoreRoomText)};
    return abandon();
  }
  bool committed = false;
  const bool done = CommitRenames(files, game, renames, committed);
  ReadPackageIndex(store, indexPath);
  if (done) return nullptr;
  // Past the commit point the record stays and the next open or Save completes it.
  if (committed) return kRestoreUnfinishedText;
  failure = {kRestoreFailedText, Located(game.index, SystemErrorText())};
  return abandon();
}

}  // namespace qv
