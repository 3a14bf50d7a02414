#include "package/package_rewrite.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/mapped_file.h"
#include "package/store.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

constexpr std::uint64_t RoundUp(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }

std::string PackName(int block) {
  char name[32];
  std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
  return name;
}

class Rewriter {
 public:
  Rewriter(Store& store, std::filesystem::path folder)
      : store_(store), index_(store.packageIndex), fs_(store.files()), folder_(std::move(folder)) {}

  bool Run(int packMode) {
    if (!LoadIndexImage() || !ScanPacks()) return false;
    const bool ok = packMode == kPackModeFull || FirstBlockOfLaterFileEdited() ? FullRewrite()
                                                                                : AppendRewrite();
    if (!ok) return false;
    const auto indexPath = index_.indexPath;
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

  std::uint64_t NaturalEnd(int k) const {
    const auto& list = index_.fileEntries[std::size_t(k)];
    if (list.empty()) return 0;
    return RoundUp(list.back().offset + list.back().storedSize, 32);
  }

  bool Fail(const char* what, const std::filesystem::path& path) {
    store_.ui().Tell(std::string(what) + "\n" + PathToUtf8(path) + "\n临时数据包已保留，可再次保存。");
    return false;
  }

  bool LoadIndexImage() {
    auto file = ReadWholeFile(fs_, index_.indexPath, 4096);
    if (file.status == ReadFileStatus::NoMemory) {
      ShowAllocFailure(store_.ui(), file.size + 4096);
      return false;
    }
    if (file.status != ReadFileStatus::Ok) return Fail("读取索引文件失败！", index_.indexPath);
    indexImage_ = std::move(file.bytes);
    indexLength_ = file.size;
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

  bool WriteIndex() {
    if (!WriteFileReplacing(fs_, index_.indexPath, indexImage_.data(), std::size_t(indexLength_)))
      return Fail("写入索引文件失败！", index_.indexPath);
    return true;
  }

  bool HasPack(int n) const { return packs_.count(n) != 0; }

  // The first block of data files 2 … 7 must keep offset 0, or reading the index
  // again would count it to the data file before. Only a full rewrite can give it a
  // new length there.
  bool FirstBlockOfLaterFileEdited() const {
    for (int k = 1; k < index_.dataFileCount; ++k)
      if (Count(k) > 0 && HasPack(First(k))) return true;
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

  // The block's stored bytes from its data file; a range past the file's end reads
  // as zeros, as the game's own tool did.
  bool ReadOld(MappedFile& data, const IndexEntry& e, Buffer& bytes, std::uint64_t& length) {
    length = std::uint32_t(e.storedSize);
    bytes = AllocBlockBuffer(store_.ui(), length + 4096);
    if (!bytes) return false;
    std::memset(bytes.data() + length, 0, 4096);  // the padding of a full rewrite
    if (length == 0 || e.offset > data.size || length > data.size - e.offset) {
      std::memset(bytes.data(), 0, std::size_t(length));
      return true;
    }
    data.position = e.offset;
    if (!data.Read(bytes.data(), length)) return Fail("读取数据文件失败！", data.path);
    return true;
  }

  void PutRecord(int n, std::uint64_t offset, std::uint64_t unpacked, std::uint64_t stored) {
    std::uint8_t* record = indexImage_.data() + 32 + 32 * std::uint64_t(n - 1);
    const bool big = store_.packageBigEndian;
    StoreLE64(record, PackageOrder64(big, offset));
    StoreLE64(record + 8, PackageOrder64(big, unpacked));
    StoreLE64(record + 16, PackageOrder64(big, stored));
  }

  // A block of data file 1 other than block 1 must not land at offset 0 with a
  // size, or reading the index again would start a data file there.
  static std::uint64_t SafeOffset(int k, int n, std::uint64_t position, std::uint64_t unpacked, std::uint64_t align) {
    return (k == 0 && n > 1 && position == 0 && unpacked != 0) ? align : position;
  }

  bool OpenData(MappedFile& data, int k) {
    const auto path = DataFileName(index_, k);
    if (!fs_.Exists(path) || !data.Open(path)) return Fail("打开数据文件失败！", path);
    return true;
  }

  bool AppendRewrite() {
    if (!fs_.CreateDirectories(folder_)) return Fail("创建临时数据包目录失败！", folder_);
    // Pass 1: blocks past a natural end are about to be overwritten; keep them as packs.
    for (int k = 0; k < index_.dataFileCount; ++k) {
      MappedFile data(fs_);
      if (!OpenData(data, k)) return false;
      const std::uint64_t end = NaturalEnd(k);
      for (int n = First(k), last = First(k) + Count(k); n < last; ++n) {
        const IndexEntry& e = index_.entries[std::size_t(n - 1)];
        if (e.offset < end || HasPack(n)) continue;
        Buffer bytes;
        std::uint64_t length = 0;
        if (!ReadOld(data, e, bytes, length)) return false;
        const auto path = folder_ / PackName(n);
        if (!WriteFileReplacing(fs_, path, bytes.data(), std::size_t(length)))
          return Fail("保存临时数据包失败！", path);
        packs_.insert(n);
      }
    }
    // Pass 2: append every block that has a pack, in index order.
    for (int k = 0; k < index_.dataFileCount; ++k) {
      MappedFile data(fs_);
      if (!OpenData(data, k)) return false;
      data.position = NaturalEnd(k);
      for (int n = First(k), last = First(k) + Count(k); n < last; ++n) {
        if (!HasPack(n)) continue;
        Buffer bytes;
        std::uint64_t length = 0;
        if (!ReadPack(n, bytes, length)) return false;
        const std::uint32_t unpacked = ProbeUnpackedSize(store_, {bytes.data(), std::size_t(length)});
        data.position = SafeOffset(k, n, data.position, unpacked, 32);
        PutRecord(n, data.position, unpacked, length);
        if (length == 0) continue;
        const std::uint64_t padded = RoundUp(length, 32);  // the zero tail of the buffer pads
        if (!data.Write(bytes.data(), padded)) return Fail("写入数据文件失败！", data.path);
      }
      if (!data.Cut(data.position) || !data.Sync()) return Fail("写入数据文件失败！", data.path);
    }
    return WriteIndex();
  }

  bool FullRewrite() {
    // Every new data file is complete and flushed before any old one is replaced, so
    // a failure on the way changes nothing of the package.
    std::vector<std::filesystem::path> made;
    auto abandon = [&] {
      for (const auto& p : made) fs_.Remove(p);
      return false;
    };
    for (int k = 0; k < index_.dataFileCount; ++k) {
      MappedFile data(fs_), copy(fs_);
      if (!OpenData(data, k)) return abandon();
      auto newPath = DataFileName(index_, k);
      newPath += ".new";
      if (!copy.Open(newPath) || !copy.Cut(0)) {
        Fail("写入数据文件失败！", newPath);
        return abandon();
      }
      made.push_back(newPath);
      for (int n = First(k), last = First(k) + Count(k); n < last; ++n) {
        const IndexEntry& e = index_.entries[std::size_t(n - 1)];
        Buffer bytes;
        std::uint64_t length = 0;
        std::uint64_t unpacked = 0;
        if (HasPack(n)) {
          if (!ReadPack(n, bytes, length)) return abandon();
          unpacked = ProbeUnpackedSize(store_, {bytes.data(), std::size_t(length)});
        } else {
          if (!ReadOld(data, e, bytes, length)) return abandon();
          unpacked = std::uint32_t(e.unpackedSize);
        }
        copy.position = SafeOffset(k, n, copy.position, unpacked, 256);
        PutRecord(n, copy.position, unpacked, length);
        if (length == 0) continue;
        if (!copy.Write(bytes.data(), RoundUp(length, 256))) {
          Fail("写入数据文件失败！", newPath);
          return abandon();
        }
      }
      if (!copy.Cut(copy.position) || !copy.Sync()) {
        Fail("写入数据文件失败！", newPath);
        return abandon();
      }
    }
    // The old files stay reachable under a second name until the new index is in
    // place, so a failure on the way puts every one of them back.
    std::vector<std::filesystem::path> backups, replaced;
    auto rollBack = [&] {
      // A backup whose rename back fails stays on disk: it is the only old copy.
      for (std::size_t i = 0; i < backups.size(); ++i) {
        if (i < replaced.size())
          fs_.Rename(backups[i], replaced[i]);
        else
          fs_.Remove(backups[i]);
      }
      return abandon();
    };
    for (int k = 0; k < index_.dataFileCount; ++k) {
      const auto path = DataFileName(index_, k);
      auto backup = path;
      backup += ".old";
      fs_.Remove(backup);
      if (!fs_.Link(path, backup)) {
        Fail("替换数据文件失败！", path);
        return rollBack();
      }
      backups.push_back(backup);
    }
    for (int k = 0; k < index_.dataFileCount; ++k) {
      const auto path = DataFileName(index_, k);
      if (!fs_.Rename(made[std::size_t(k)], path)) {
        Fail("替换数据文件失败！", path);
        return rollBack();
      }
      replaced.push_back(path);
    }
    if (!WriteIndex()) return rollBack();
    for (const auto& b : backups) fs_.Remove(b);
    return true;
  }

  Store& store_;
  PackageIndex& index_;
  FileSystem& fs_;
  std::filesystem::path folder_;
  std::set<int> packs_;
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

bool RewritePackages(Store& store, const std::filesystem::path& folder, int packMode) {
  if (store.packageIndex.blockCount() == 0) return false;
  return Rewriter(store, folder).Run(packMode);
}

}  // namespace qv
