#include "package/package_rewrite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/package_commit.h"
#include "package/store.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv {
namespace {

std::string PackName(int block) {
  char name[32];
  std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
  return name;
}

class Rewriter {
 public:
  Rewriter(Store& store, std::filesystem::path folder, const RewriteProgress& progress)
      : store_(store),
        index_(store.packageIndex),
        fs_(store.files()),
        folder_(std::move(folder)),
        progress_(progress) {}

  bool Run(int packMode, const BeforeWriting& beforeWriting) {
    store_.saveRefusedBusy = false;
    const auto indexPath = index_.indexPath;
    files_ = ResolvePackageFiles(fs_, indexPath);
    PackageLock lock(fs_, files_, kSaveLockWait);
    if (lock.busy()) {
      store_.saveRefusedBusy = true;
      store_.ui().Tell(kSaveBusyText);
      return false;
    }
    // A Save cut short before this one is finished or undone first, and the index is
    // read again when it changed: another process may have saved since this one
    // opened the package.
    if (RecoverLocked(fs_, files_, folder_) == Recovery::Failed) return Fail(kSaveRepairFailedText, files_.index);
    if (!LoadIndexImage()) return false;
    if (!ImageMatchesIndex()) {
      ReadPackageIndex(store_, indexPath);
      if (index_.blockCount() == 0) return false;  // told by the reading
      // Under the lock the file is the image read just before.
      if (!ImageMatchesIndex()) return Fail("读取索引文件失败！", files_.index);
    }
    if (!ScanPacks() || !MeasureDataFiles() || !CheckEditedBoundaries()) return false;
    if (beforeWriting && !beforeWriting()) return false;
    planned_ = index_.entries;
    const bool ok = packMode == kPackModeFull || FirstBlockOfLaterFileEdited() ? FullRewrite()
                                                                                : AppendRewrite();
    if (!ok) return false;
    ReadPackageIndex(store_, indexPath);
    return true;
  }

 private:
  // Blocks of data file k are [first(k), first(k) + count(k)), 1-based.
  int First(int k) const {
    int n = 1;
    for (int i = 0; i < k; ++i) n += int(index_.fileEntries[std::size_t(i)].size());
    return n;
  }
  int Count(int k) const { return int(index_.fileEntries[std::size_t(k)].size()); }
  const IndexEntry& Entry(int n) const { return index_.entries[std::size_t(n - 1)]; }
  const std::filesystem::path& DataPath(int k) const { return files_.data[std::size_t(k)]; }

  std::uint64_t NaturalEnd(int k) const {
    const auto& list = index_.fileEntries[std::size_t(k)];
    if (list.empty()) return 0;
    return RoundUp(list.back().offset + list.back().storedSize, 32);
  }

  void Step(std::uint64_t done, std::uint64_t total) {
    if (progress_) progress_(done, total);
  }

  bool Fail(const std::string& what, const std::filesystem::path& path) {
    store_.ui().Tell(Tr(what) + "\n" + PathToUtf8(path) + Tr(kSavePacksKeptText));
    return false;
  }

  bool LoadIndexImage() {
    auto file = ReadWholeFile(fs_, files_.index, 4096);
    if (file.status == ReadFileStatus::NoMemory) {
      ShowAllocFailure(store_.ui(), file.size + 4096);
      return false;
    }
    if (file.status != ReadFileStatus::Ok) return Fail("读取索引文件失败！", files_.index);
    indexImage_ = std::move(file.bytes);
    indexLength_ = file.size;
    return true;
  }

  // The index on disk still reads as the records the package was opened with (a
  // reader's decoding: the same byte order, records and data files). Notes whether
  // that decoding was cut short by an eighth data file, as the new image's must be.
  bool ImageMatchesIndex() {
    PackageIndex onDisk;
    bool big = false;
    imageWhole_ = DecodeIndexImage({indexImage_.data(), std::size_t(indexLength_)}, onDisk, big);
    if (big != store_.packageBigEndian || onDisk.entries.size() != index_.entries.size() ||
        onDisk.dataFileCount != index_.dataFileCount)
      return false;
    for (std::size_t i = 0; i < index_.entries.size(); ++i) {
      const IndexEntry &a = onDisk.entries[i], &b = index_.entries[i];
      if (a.offset != b.offset || a.unpackedSize != b.unpackedSize || a.storedSize != b.storedSize ||
          a.extra != b.extra)
        return false;
    }
    return true;
  }

  // The set of blocks that have a pack, read once instead of a file test per block.
  bool ScanPacks() {
    packs_.clear();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) return true;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      const std::string name = PathToUtf8(entry.path().filename());
      if (name.size() != 12 || name.compare(8, 4, ".sbd") != 0) continue;
      if (name.find_first_not_of("0123456789") != 8) continue;
      packs_.insert(std::stoi(name.substr(0, 8)) + 1);
    }
    return !ec;
  }

  bool HasPack(int n) const { return packs_.count(n) != 0; }

  // Every data file's length, and a refusal before anything is written when a
  // block that keeps its bytes lies past the end of its file (a cut copy of the
  // game): a Save would make those bytes zeros for good.
  bool MeasureDataFiles() {
    sizes_.clear();
    for (int k = 0; k < index_.dataFileCount; ++k) {
      FileHandle file(fs_, fs_.OpenRead(DataPath(k)));
      const auto size = file.valid() ? fs_.Size(file.get()) : std::nullopt;
      if (!size) return Fail("打开数据文件失败！", DataPath(k));
      sizes_.push_back(*size);
      std::uint64_t missing = 0;
      for (int n = First(k), last = First(k) + Count(k); n < last; ++n) {
        const IndexEntry& e = Entry(n);
        const std::uint32_t length = std::uint32_t(e.storedSize);  // as the full rewrite copies it
        if (HasPack(n) || length == 0 || (e.offset <= *size && length <= *size - e.offset)) continue;
        missing = std::max(missing, e.offset > UINT64_MAX - length ? UINT64_MAX : e.offset + length - *size);
      }
      // English: "The data file lacks %llu bytes; nothing was saved!"
      if (missing) return Fail(Tr("数据文件缺少 ") + std::to_string(missing) + Tr(" 字节，未保存！"), DataPath(k));
    }
    measured_ = sizes_;
    return true;
  }

  // The first block of data files 2 … 7 must keep offset 0, or reading the index
  // again would count it to the data file before. Only a full rewrite can give it a
  // new length there.
  bool FirstBlockOfLaterFileEdited() const {
    for (int k = 1; k < index_.dataFileCount; ++k)
      if (Count(k) > 0 && HasPack(First(k))) return true;
    return false;
  }

  // Edits no index record can describe, refused before anything is written: the
  // first block of data files 2 … 7 starts its file only with offset 0 and an
  // unpacked size that is not 0 (else reading the index again would count it and
  // every later block of its file to the file before), and block 1's unpacked size
  // is what tells a big-endian index from a little-endian one.
  bool CheckEditedBoundaries() {
    for (int k = 0; k < index_.dataFileCount; ++k) {
      const int n = First(k);
      if (Count(k) == 0 || !HasPack(n) || (k == 0 && !store_.packageBigEndian)) continue;
      Buffer bytes;
      std::uint64_t length = 0;
      if (!ReadPack(n, bytes, length)) return false;
      const std::uint32_t unpacked = ProbeUnpackedSize(store_, {bytes.data(), std::size_t(length)});
      char text[512];
      if (k > 0 && unpacked == 0) {
        // English: "Block %d is the first block of %s and cannot become an empty block (unpacked size 0); nothing was saved!"
        std::snprintf(text, sizeof text, Tr("数据块 %d 是 %s 的第一个数据块，不能改为空数据块（解包大小 0），未保存！"), n,
                      PathToUtf8(DataPath(k).filename()).c_str());
        store_.ui().Tell(text);
        return false;
      }
      if (k == 0 && !ReadsBigEndian(unpacked)) {
        // English: "Block 1's new unpacked size %u would make the big-endian package read as little-endian; nothing was saved!"
        std::snprintf(text, sizeof text, Tr("数据块 1 的新解包大小 %u 会使大端字节序的数据包被读作小端字节序，未保存！"),
                      unpacked);
        store_.ui().Tell(text);
        return false;
      }
    }
    return true;
  }

  // Block 1's unpacked size, written big-endian, still reads as a big-endian index.
  static bool ReadsBigEndian(std::uint64_t unpacked) { return PackageOrder64(true, unpacked) > 0x100000000ull; }

  // The index image reads back exactly as the records this Save placed: the same
  // byte order, records and data files. Checked before the image is written.
  bool ImageReadsBack() {
    PackageIndex back;
    bool big = false;
    const bool whole = DecodeIndexImage({indexImage_.data(), std::size_t(indexLength_)}, back, big);
    std::size_t bad = 0;  // the first block that reads back otherwise, 1-based
    const std::size_t count = std::max(back.entries.size(), planned_.size());
    for (std::size_t i = 0; bad == 0 && i < count; ++i) {
      const int n = int(i + 1);
      if (i >= back.entries.size() || i >= planned_.size() || DataFileOfBlock(back, n) != DataFileOfBlock(index_, n))
        bad = i + 1;
      else if (const IndexEntry &a = back.entries[i], &b = planned_[i];
               a.offset != b.offset || a.unpackedSize != b.unpackedSize || a.storedSize != b.storedSize ||
               a.extra != b.extra)
        bad = i + 1;
    }
    if (bad == 0 && whole == imageWhole_ && big == store_.packageBigEndian) return true;
    char text[512];
    // English: "The new index would not read back as written (from block %zu on); nothing was saved!"
    std::snprintf(text, sizeof text, Tr("新索引读回后与写入的记录不符（自数据块 %zu 起），未保存！"),
                  bad == 0 ? std::size_t(1) : bad);
    store_.ui().Tell(text);
    return false;
  }

  bool ReadPack(int n, Buffer& bytes, std::uint64_t& length) {
    const auto path = folder_ / PackName(n);
    auto file = ReadWholeFile(fs_, path, 4096);
    if (file.status == ReadFileStatus::NoMemory) {
      ShowAllocFailure(store_.ui(), file.size + 4096);
      return false;
    }
    if (file.status != ReadFileStatus::Ok || file.size > UINT32_MAX)
      return Fail("读取临时数据包失败！", path);
    bytes = std::move(file.bytes);
    length = file.size;
    return true;
  }

  void PutRecord(int n, std::uint64_t offset, std::uint64_t unpacked, std::uint64_t stored) {
    std::uint8_t* record = indexImage_.data() + 32 + 32 * std::uint64_t(n - 1);
    const bool big = store_.packageBigEndian;
    StoreLE64(record, PackageOrder64(big, offset));
    StoreLE64(record + 8, PackageOrder64(big, unpacked));
    StoreLE64(record + 16, PackageOrder64(big, stored));
    IndexEntry& e = planned_[std::size_t(n - 1)];
    e.offset = offset;
    e.unpackedSize = unpacked;
    e.storedSize = stored;
  }

  // A block other than the first of its data file must not land at offset 0 with a
  // size, or reading the index again would start a data file there.
  bool UnsafeAt(int k, int n, std::uint64_t position, std::uint64_t unpacked) const {
    return n != First(k) && position == 0 && unpacked != 0;
  }

  // The lowest position at or after `from`, a multiple of 32, where `length` bytes
  // touch no range of `taken` (start → end).
  static std::uint64_t FirstFit(const std::map<std::uint64_t, std::uint64_t>& taken, std::uint64_t from,
                                std::uint64_t length) {
    std::uint64_t at = RoundUp(from, 32);
    for (const auto& [start, end] : taken) {
      if (end <= at) continue;
      if (start >= at + length) break;
      at = RoundUp(end, 32);
    }
    return at;
  }

  // The index goes in with one rename; the folder is flushed before anything that
  // the old index used may change.
  bool CommitIndex() {
    if (!WriteFileReplacing(fs_, files_.index, indexImage_.data(), std::size_t(indexLength_)))
      return Fail("写入索引文件失败！", files_.index);
    if (!fs_.SyncFolder(files_.Folder())) return Fail("写入索引文件失败！", files_.index);
    return true;
  }

  // Append: edited blocks go to free space at or after the natural end, where no
  // record of the old index has a byte (blocks an earlier append left there, and
  // records that overlap or lie out of order, keep theirs). Blocks that are not
  // edited keep their places. The old index reads the same bytes until the new
  // one replaces it; only then is each data file cut after its last used byte.
  bool AppendRewrite() {
    std::vector<std::uint64_t> cuts(std::size_t(index_.dataFileCount), 0);
    std::uint64_t written = 0;
    for (int k = 0; k < index_.dataFileCount; ++k) {
      const std::uint64_t base = NaturalEnd(k);
      const int first = First(k), last = First(k) + Count(k);
      std::map<std::uint64_t, std::uint64_t> taken;  // bytes the old index and the placed blocks use
      const std::uint64_t size = sizes_[std::size_t(k)];
      for (int n = first; n < last; ++n) {
        // An edited block's old record may point past the file: only its bytes
        // inside the file are kept from harm.
        const IndexEntry& e = Entry(n);
        if (e.storedSize == 0 || e.offset >= size) continue;
        const std::uint64_t end = e.offset + std::min(e.storedSize, size - e.offset);
        if (end <= base) continue;
        auto& slot = taken[e.offset];
        slot = std::max(slot, end);
      }
      std::uint64_t usedEnd = 0;  // of the new index
      std::optional<FileHandle> data;
      std::uint64_t cursor = base;
      for (int n = first; n < last; ++n) {
        const IndexEntry& e = Entry(n);
        if (!HasPack(n)) {
          if (e.storedSize) usedEnd = std::max(usedEnd, e.offset + std::uint32_t(e.storedSize));
          continue;
        }
        Buffer bytes;
        std::uint64_t length = 0;
        if (!ReadPack(n, bytes, length)) return false;
        const std::uint32_t unpacked = ProbeUnpackedSize(store_, {bytes.data(), std::size_t(length)});
        Step(++written, packs_.size());
        if (length == 0) {  // an empty block takes no space
          PutRecord(n, UnsafeAt(k, n, cursor, unpacked) ? 32 : cursor, unpacked, 0);
          continue;
        }
        const std::uint64_t padded = RoundUp(length, 32);  // the zero tail of the buffer pads
        std::uint64_t at = FirstFit(taken, base, padded);
        if (UnsafeAt(k, n, at, unpacked)) at = FirstFit(taken, 32, padded);
        if (!data) {
          data.emplace(fs_, fs_.OpenReadWrite(DataPath(k)));
          if (!data->valid()) return Fail("写入数据文件失败！", DataPath(k));
        }
        if (!fs_.WriteAt(data->get(), bytes.data(), std::size_t(padded), at))
          return Fail("写入数据文件失败！", DataPath(k));
        taken[at] = at + padded;
        sizes_[std::size_t(k)] = std::max(sizes_[std::size_t(k)], at + padded);
        PutRecord(n, at, unpacked, length);
        cursor = at + padded;
        usedEnd = std::max(usedEnd, at + length);
      }
      if (data && !fs_.Sync(data->get())) return Fail("写入数据文件失败！", DataPath(k));
      cuts[std::size_t(k)] = std::max(base, RoundUp(usedEnd, 32));
    }
    if (!ImageReadsBack()) {
      // The old index uses none of the bytes written: the files get their old lengths back.
      for (int k = 0; k < index_.dataFileCount; ++k) {
        if (sizes_[std::size_t(k)] <= measured_[std::size_t(k)]) continue;
        FileHandle data(fs_, fs_.OpenReadWrite(DataPath(k)));
        if (data.valid()) fs_.Resize(data.get(), measured_[std::size_t(k)]);
      }
      return false;
    }
    if (!CommitIndex()) return false;
    // Committed. Bytes past the last one the new index uses are free now; a file
    // that cannot be cut keeps them until the next Save.
    for (int k = 0; k < index_.dataFileCount; ++k) {
      if (sizes_[std::size_t(k)] <= cuts[std::size_t(k)]) continue;
      FileHandle data(fs_, fs_.OpenReadWrite(DataPath(k)));
      if (data.valid()) fs_.Resize(data.get(), cuts[std::size_t(k)]);
    }
    return true;
  }

  // Full: every data file is copied block by block into "<name>.new" and the new
  // index into "DATA0.VLK.new", all flushed; the commit record names the renames.
  // Records on the same bytes (same offset and size) stay on the same bytes.
  bool FullRewrite() {
    std::vector<std::filesystem::path> made;
    auto abandon = [&] {
      for (const auto& p : made) fs_.Remove(p);
      return false;
    };
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renames;
    for (int k = 0; k < index_.dataFileCount; ++k) {
      // Both files stay open for the whole copy. Blocks that keep their bytes are
      // copied by the kernel straight from file to file; the zero padding after
      // each block is never written, since the new file starts empty and only
      // grows, so the gaps read as zeros (and the last one comes from the cut).
      FileHandle data(fs_, fs_.OpenRead(DataPath(k)));
      if (!data.valid()) {
        Fail("打开数据文件失败！", DataPath(k));
        return abandon();
      }
      const auto newPath = PackageFiles::Suffixed(DataPath(k), ".new");
      made.push_back(newPath);
      FileHandle copy(fs_, fs_.Create(newPath));
      if (!copy.valid()) {
        Fail("写入数据文件失败！", newPath);
        return abandon();
      }
      std::uint64_t position = 0;
      std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> copied;  // (offset, size) → new offset
      for (int n = First(k), last = First(k) + Count(k); n < last; ++n) {
        Step(std::uint64_t(n), index_.entries.size());
        const IndexEntry& e = Entry(n);
        Buffer bytes;
        std::uint64_t length = 0;
        std::uint64_t unpacked = 0;
        if (HasPack(n)) {
          if (!ReadPack(n, bytes, length)) return abandon();
          unpacked = ProbeUnpackedSize(store_, {bytes.data(), std::size_t(length)});
        } else {
          const auto alias = copied.find({e.offset, e.storedSize});
          if (alias != copied.end() && !UnsafeAt(k, n, alias->second, e.unpackedSize)) {
            PutRecord(n, alias->second, e.unpackedSize, std::uint32_t(e.storedSize));
            continue;
          }
          length = std::uint32_t(e.storedSize);  // as the index is read
          // The whole field: cut to 32 bits, a size of 4 GiB at offset 0 would no
          // longer start its data file.
          unpacked = e.unpackedSize;
        }
        if (UnsafeAt(k, n, position, unpacked)) position = 256;
        PutRecord(n, position, unpacked, length);
        if (length == 0) continue;
        bool written;
        if (HasPack(n)) {
          written = fs_.WriteAt(copy.get(), bytes.data(), std::size_t(RoundUp(length, 256)), position);
        } else {
          copied.emplace(std::make_pair(e.offset, e.storedSize), position);
          // MeasureDataFiles has made sure the bytes lie inside the file.
          written = fs_.CopyRange(data.get(), e.offset, copy.get(), position, length);
        }
        if (!written) {
          Fail("写入数据文件失败！", newPath);
          return abandon();
        }
        position += RoundUp(length, 256);
      }
      if (!fs_.Resize(copy.get(), position) || !fs_.Sync(copy.get())) {
        Fail("写入数据文件失败！", newPath);
        return abandon();
      }
      renames.emplace_back(newPath, DataPath(k));
    }
    if (!ImageReadsBack()) return abandon();
    const auto newIndex = PackageFiles::Suffixed(files_.index, ".new");
    made.push_back(newIndex);
    {
      FileHandle file(fs_, fs_.Create(newIndex));
      if (!file.valid() || !fs_.WriteAt(file.get(), indexImage_.data(), std::size_t(indexLength_), 0) ||
          !fs_.Sync(file.get())) {
        Fail("写入索引文件失败！", newIndex);
        return abandon();
      }
    }
    renames.emplace_back(newIndex, files_.index);
    bool committed = false;
    if (CommitRenames(fs_, files_, renames, committed)) return true;
    // Before the commit point nothing of the package has changed; after it the
    // commit record stays and the next open or Save completes the renames.
    Fail("替换数据文件失败！", files_.index);
    return committed ? false : abandon();
  }

  Store& store_;
  PackageIndex& index_;
  FileSystem& fs_;
  std::filesystem::path folder_;
  const RewriteProgress& progress_;
  PackageFiles files_;
  std::set<int> packs_;
  std::vector<std::uint64_t> sizes_;  // of each data file, as the Save leaves it
  std::vector<std::uint64_t> measured_;  // of each data file, before the Save
  std::vector<IndexEntry> planned_;  // the records the Save writes, in index order
  bool imageWhole_ = true;  // the index read held no eighth data file
  Buffer indexImage_;
  std::uint64_t indexLength_ = 0;
};

}  // namespace

std::uint32_t ProbeUnpackedSize(const Store& store, std::span<const std::uint8_t> bytes) {
  const auto length = std::uint32_t(bytes.size());
  if (bytes.size() < 8) return length;
  const std::uint32_t magic = PackageOrder32(store.packageBigEndian, LoadLE32(bytes.data()));
  if ((magic & 0xFFFFFF) == 0x31707A)
    return PackageOrder32(store.packageBigEndian, LoadLE32(bytes.data() + 4));
  // The "LWC" header is little-endian in every package.
  if (std::memcmp(bytes.data(), "LWC\x1A", 4) == 0) return LoadLE32(bytes.data() + 4);
  return length;
}

bool RewritePackages(Store& store, const std::filesystem::path& folder, int packMode,
                     const RewriteProgress& progress, const BeforeWriting& beforeWriting) {
  if (store.packageIndex.blockCount() == 0) return false;
  return Rewriter(store, folder, progress).Run(packMode, beforeWriting);
}

}  // namespace qv
