#include "patch/patch_ops.h"

#include <cstdio>

#include "package/package_commit.h"
#include "package/store.h"
#include "patch/patch_texts.h"
#include "platform/files.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

fs::path PackPath(const fs::path& folder, int block) {
  char name[32];
  std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
  return folder / name;
}

std::optional<Sha256Digest> CurrentHash(Store& store, int block) {
  const auto bytes = ReadStoredBlock(store.files(), store.packageIndex, block);
  if (!bytes) return std::nullopt;
  return Sha256Of(*bytes);
}

// Block `block` of the game as it is now: of the package, or of a loose file
// (loaded originals of one: its one block is the file whole).
std::optional<std::vector<std::uint8_t>> CurrentBlock(Store& store, const OriginalsStore& originals, int block) {
  if (!originals.LooseFile()) return ReadStoredBlock(store.files(), store.packageIndex, block);
  if (block != 1) return std::nullopt;
  ReadFileResult file = ReadWholeFile(store.files(), originals.game());
  if (file.status != ReadFileStatus::Ok) return std::nullopt;
  return std::vector<std::uint8_t>(file.bytes.data(), file.bytes.data() + file.size);
}

Sha256Digest IndexFileHash(Store& store) {
  ReadFileResult file = ReadWholeFile(store.files(), store.packageIndex.indexPath);
  if (file.status != ReadFileStatus::Ok) return Sha256Digest{};
  return Sha256Of({file.bytes.data(), std::size_t(file.size)});
}

PatchManifest ManifestFor(Store& store, OriginalsStore& originals, PatchSource source) {
  PatchManifest m;
  m.gameBlockCount = std::uint32_t(store.packageIndex.blockCount());
  m.bigEndian = store.packageBigEndian;
  m.source = source;
  m.madeFromIndex = IndexFileHash(store);
  m.originalIndex =
      originals.baseline().index.empty() ? m.madeFromIndex : Sha256Of(originals.baseline().index);
  return m;
}

// Writes each (block, bytes) as a pack; on a failure removes those written. Every
// pack goes to a scratch name first and all are flushed (one flush of the file
// system, not one per pack) before the first rename, so a crash leaves whole packs
// or none.
bool WritePacks(FileSystem& files, const fs::path& folder,
                const std::vector<std::pair<int, const std::vector<std::uint8_t>*>>& packs) {
  if (packs.empty()) return true;
  if (!files.CreateDirectories(folder)) return false;
  std::vector<fs::path> scratch, written;
  auto fail = [&] {
    for (const auto& p : scratch) files.Remove(p);
    for (const auto& p : written) files.Remove(p);
    return false;
  };
  std::vector<int> open;
  bool whole = true;
  for (const auto& [block, bytes] : packs) {
    fs::path part = PackPath(folder, block);
    part += ".part";
    scratch.push_back(part);
    const int fd = files.Create(part);
    if (fd < 0) break;
    open.push_back(fd);
    if (!bytes->empty() && !files.WriteAt(fd, bytes->data(), bytes->size(), 0)) {
      whole = false;
      break;
    }
  }
  const bool ok = whole && open.size() == packs.size() && files.SyncFileSystemOf(open.front());
  for (const int fd : open) files.Close(fd);
  if (!ok) return fail();
  for (std::size_t i = 0; i < packs.size(); ++i) {
    if (!files.Rename(scratch[i], PackPath(folder, packs[i].first))) return fail();
    written.push_back(PackPath(folder, packs[i].first));
  }
  return true;
}

// Blocks read through the index of `store` are of one state of the package when,
// after reading them, the index file is still the one they were read by and no
// commit of another Save is under way (a full rewrite's renames replace the data
// files before the index; an append writes only bytes the old index does not use
// and cuts them only after its new index is in place).
bool ReadOneState(Store& store) {
  FileSystem& files = store.files();
  return !IndexFileChanged(files, store.packageIndex) &&
         !files.Exists(ResolvePackageFiles(files, store.packageIndex.indexPath).Journal());
}

// Reads taken before another Save's index replaced the one they used are taken again.
constexpr int kReadAttempts = 3;

// Runs `read` (it reads the package open in `store` through its index) until it
// read one state of the package: after another Save changed the package meanwhile,
// the index is read again and so is everything `read` reads. After kReadAttempts
// such Saves, it reads once more under the Save's lock. False when another Save
// then kept the lock for kSaveLockWait (what `read` left is not to be used).
// A loose file has no index: read once.
template <class Read>
bool ReadConsistently(Store& store, Read&& read) {
  const fs::path indexPath = store.packageIndex.indexPath;
  if (indexPath.empty() || store.packageIndex.blockCount() == 0) {
    read();
    return true;
  }
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    read();
    if (ReadOneState(store)) return true;
    ReadPackageIndex(store, indexPath);
  }
  FileSystem& files = store.files();
  const PackageFiles game = ResolvePackageFiles(files, indexPath);
  PackageLock lock(files, game, kSaveLockWait);
  if (lock.busy()) return false;
  // Under the lock only a Save that was cut short can have left the package half
  // changed; it is finished or undone first, as an open does.
  if (RecoverLocked(files, game, {}) == Recovery::Failed) return false;
  ReadPackageIndex(store, indexPath);
  read();
  return true;
}

GameStatus ReadGameStatusOnce(Store& store, OriginalsStore& originals) {
  GameStatus status;
  status.loaded = originals.Load();
  if (status.loaded != OriginalsStore::Loaded::Ok) return status;
  status.keptBlocks = originals.kept().size();
  originals.VerifyKept();
  status.damage = originals.DamageText();
  for (const auto& [block, kept] : originals.kept()) {
    const auto bytes = CurrentBlock(store, originals, block);
    if (!bytes) {
      status.unreadable = true;
      status.unreadableBlocks.push_back(block);
      continue;
    }
    if (bytes->size() != kept.length || Sha256Of(*bytes) != kept.hash)
      status.changed.push_back({block, kept.length, bytes->size()});
  }
  // A block the tool never replaced passes as original only while it is.
  if (!originals.LooseFile())
    for (int n = 1; n <= store.packageIndex.blockCount(); ++n)
      if (originals.ChangedOutside(store.files(), store.packageIndex, n) == std::optional<bool>(true))
        status.outside.push_back(n);
  return status;
}

std::optional<PatchFile> MakePatchFromEditsOnce(Store& store, OriginalsStore& originals, const char*& refusal) {
  const GameStatus status = ReadGameStatusOnce(store, originals);
  refusal = status.loaded == OriginalsStore::Loaded::None                                ? kNoOriginalsText
            : status.loaded == OriginalsStore::Loaded::Damaged || !status.damage.empty() ? kOriginalsDamagedText
            : status.unreadable                                                          ? kBlockUnreadableText
                                                                                         : nullptr;
  if (refusal) return std::nullopt;
  PatchFile patch;
  patch.manifest = ManifestFor(store, originals, PatchSource::SavedEdits);
  for (const ChangedBlock& c : status.changed) {
    PatchEntry e;
    e.block = std::uint32_t(c.block);
    e.original = originals.kept().at(c.block).hash;
    auto bytes = ReadStoredBlock(store.files(), store.packageIndex, c.block);
    if (!bytes) {
      refusal = kBlockUnreadableText;
      return std::nullopt;
    }
    e.bytes = std::move(*bytes);
    patch.entries.push_back(std::move(e));
  }
  return patch;
}

std::optional<PatchFile> MakePatchFromPacksOnce(Store& store, OriginalsStore& originals, const fs::path& packFolder,
                                                const char*& refusal) {
  refusal = nullptr;
  if (originals.Load() == OriginalsStore::Loaded::Damaged) {
    refusal = kOriginalsDamagedText;
    return std::nullopt;
  }
  PatchFile patch;
  patch.manifest = ManifestFor(store, originals, PatchSource::PendingPacks);
  for (const int block : ListPackBlocks(packFolder, store.packageIndex.blockCount())) {
    const auto original = CurrentHash(store, block);
    ReadFileResult pack = ReadWholeFile(store.files(), PackPath(packFolder, block));
    if (!original || pack.status != ReadFileStatus::Ok || pack.size > UINT32_MAX) {
      refusal = kBlockUnreadableText;
      return std::nullopt;
    }
    PatchEntry e;
    e.block = std::uint32_t(block);
    e.original = *original;
    e.bytes.assign(pack.bytes.data(), pack.bytes.data() + pack.size);
    patch.entries.push_back(std::move(e));
  }
  return patch;
}

std::vector<EntryFit> CheckPatchOnce(Store& store, const PatchFile& patch) {
  std::vector<EntryFit> fits;
  for (const PatchEntry& e : patch.entries) {
    EntryFit fit{int(e.block), Fit::Missing};
    if (int(e.block) <= store.packageIndex.blockCount()) {
      const auto current = CurrentHash(store, int(e.block));
      fit.fit = !current                     ? Fit::Conflict
                : *current == e.original     ? Fit::Fits
                : *current == e.replacement  ? Fit::AlreadyApplied
                                             : Fit::Conflict;
    }
    fits.push_back(fit);
  }
  return fits;
}

}  // namespace

GameStatus ReadGameStatus(Store& store, OriginalsStore& originals) {
  GameStatus status;
  if (!ReadConsistently(store, [&] { status = ReadGameStatusOnce(store, originals); })) {
    status = GameStatus{};
    status.loaded = originals.Load();
    status.packageBusy = true;
  }
  return status;
}

std::optional<PatchFile> MakePatchFromEdits(Store& store, OriginalsStore& originals, const char*& refusal) {
  std::optional<PatchFile> patch;
  if (ReadConsistently(store, [&] { patch = MakePatchFromEditsOnce(store, originals, refusal); })) return patch;
  refusal = kPackageBusyText;
  return std::nullopt;
}

std::optional<PatchFile> MakePatchFromPacks(Store& store, OriginalsStore& originals, const fs::path& packFolder,
                                            const char*& refusal) {
  std::optional<PatchFile> patch;
  if (ReadConsistently(store, [&] { patch = MakePatchFromPacksOnce(store, originals, packFolder, refusal); }))
    return patch;
  refusal = kPackageBusyText;
  return std::nullopt;
}

std::vector<EntryFit> CheckPatch(Store& store, const PatchFile& patch, bool* packageBusy) {
  std::vector<EntryFit> fits;
  const bool consistent = ReadConsistently(store, [&] { fits = CheckPatchOnce(store, patch); });
  if (packageBusy) *packageBusy = !consistent;
  return fits;
}

bool StillFits(Store& store, const PatchFile& patch, const std::vector<EntryFit>& fits) {
  // Under the Save's lock: the package holds still.
  const std::vector<EntryFit> now = CheckPatchOnce(store, patch);
  for (std::size_t i = 0; i < fits.size() && i < now.size(); ++i)
    if (fits[i].fit == Fit::Fits && now[i].fit != Fit::Fits) return false;
  return true;
}

bool WritePatchPacks(Store& store, const PatchFile& patch, const std::vector<EntryFit>& fits,
                     const fs::path& packFolder) {
  std::vector<std::pair<int, const std::vector<std::uint8_t>*>> packs;
  for (std::size_t i = 0; i < patch.entries.size() && i < fits.size(); ++i)
    if (fits[i].fit == Fit::Fits) packs.emplace_back(int(patch.entries[i].block), &patch.entries[i].bytes);
  return WritePacks(store.files(), packFolder, packs);
}

bool WriteRestorePacks(Store& store, OriginalsStore& originals, const std::set<int>& blocks,
                       const fs::path& packFolder, std::vector<int>& restored, std::vector<int>& noOriginal) {
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<int> order;
  for (const int block : blocks) {
    const auto it = originals.kept().find(block);
    if (it == originals.kept().end()) {
      noOriginal.push_back(block);
      continue;
    }
    const auto current = CurrentBlock(store, originals, block);
    if (current && Sha256Of(*current) == it->second.hash) continue;  // already the original
    auto original = originals.ReadKept(block);
    if (!original) return false;
    bytes.push_back(std::move(*original));
    order.push_back(block);
  }
  std::vector<std::pair<int, const std::vector<std::uint8_t>*>> packs;
  for (std::size_t i = 0; i < order.size(); ++i) packs.emplace_back(order[i], &bytes[i]);
  if (!WritePacks(store.files(), packFolder, packs)) return false;
  restored = order;
  return true;
}

std::optional<std::set<int>> ParseBlockList(const std::string& text, int blockCount) {
  std::set<int> blocks;
  std::size_t at = 0;
  auto number = [&](int& v) {
    const std::size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
      value = value * 10 + (text[at++] - '0');
    v = int(value);
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9') && v >= 1 && v <= blockCount;
  };
  while (true) {
    int first = 0, last = 0;
    if (!number(first)) return std::nullopt;
    last = first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      if (!number(last) || last < first) return std::nullopt;
    }
    for (int n = first; n <= last; ++n) blocks.insert(n);
    if (at == text.size()) return blocks;
    if (text[at++] != ',') return std::nullopt;
  }
}

}  // namespace qv
