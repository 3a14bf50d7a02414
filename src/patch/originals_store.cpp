#include "patch/originals_store.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>

#include "package/store.h"
#include "patch/byte_cursor.h"
#include "patch/deflate.h"
#include "platform/cores.h"
#include "platform/files.h"
#include "platform/worker_threads.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr char kBaselineMagic[8] = {'Q', 'V', 'O', 'R', 'I', 'G', '1', 0x1A};
constexpr char kKeptMagic[4] = {'Q', 'V', 'O', 'B'};
constexpr std::uint64_t kKeptHeader = 4 + 4 + 8 + 32;
constexpr char kBaselineName[] = "baseline.qvo";
constexpr char kBlocksName[] = "blocks.qvo";

// Reads `length` bytes at `offset` of an open file; the part past its end reads as zeros.
bool ReadRange(FileSystem& fs, int fd, std::uint64_t fileLength, std::uint64_t offset, std::uint8_t* out,
               std::uint64_t length) {
  std::fill(out, out + length, 0);
  if (offset >= fileLength || length == 0) return true;
  const std::uint64_t n = std::min(length, fileLength - offset);
  return fs.ReadAt(fd, out, std::size_t(n), offset);
}

// The ranges of [0, length) that no record of data file k uses.
std::vector<std::pair<std::uint64_t, std::uint64_t>> GapsOf(const std::vector<IndexEntry>& records,
                                                            std::uint64_t length) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> used;
  for (const IndexEntry& e : records) {
    if (e.storedSize == 0 || e.offset >= length) continue;
    used.emplace_back(e.offset, e.offset + std::min(e.storedSize, length - e.offset));
  }
  std::sort(used.begin(), used.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
  std::uint64_t at = 0;
  for (const auto& [begin, end] : used) {
    if (begin > at) gaps.emplace_back(at, begin - at);
    at = std::max(at, end);
  }
  if (at < length) gaps.emplace_back(at, length - at);
  return gaps;
}

std::string StoreKey(const fs::path& indexPath) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::absolute(indexPath, ec), ec);
  if (ec) real = indexPath;
  const std::string text = real.string();
  return HexDigest(Sha256Of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})).substr(0, 16);
}

}  // namespace

PackageIndex ParseIndexImage(std::span<const std::uint8_t> image, bool bigEndian, const fs::path& indexPath) {
  PackageIndex index;
  index.indexPath = indexPath;
  const std::uint64_t length = image.size();
  const std::uint64_t records = length < 64 ? 0 : (length - kIndexHeaderSize) / kIndexRecordSize;
  index.dataFileCount = 1;
  for (std::uint64_t i = 0; i < records; ++i) {
    const std::uint8_t* r = image.data() + kIndexHeaderSize + i * kIndexRecordSize;
    IndexEntry e{PackageOrder64(bigEndian, LoadLE64(r)), PackageOrder64(bigEndian, LoadLE64(r + 8)),
                 PackageOrder64(bigEndian, LoadLE64(r + 16)), PackageOrder64(bigEndian, LoadLE64(r + 24))};
    if (e.offset == 0 && i > 0 && e.unpackedSize != 0) {
      if (index.dataFileCount == kMaxDataFiles) break;  // as the reader: the rest is not loaded
      ++index.dataFileCount;
    }
    index.entries.push_back(e);
    index.fileEntries[std::size_t(index.dataFileCount - 1)].push_back(e);
  }
  return index;
}

namespace {

// `index` holds exactly the records of `image`, split into data files as
// ParseIndexImage splits them.
bool HoldsExactly(const PackageIndex& index, std::span<const std::uint8_t> image, bool bigEndian) {
  const std::uint64_t length = image.size();
  const std::uint64_t records = length < 64 ? 0 : (length - kIndexHeaderSize) / kIndexRecordSize;
  if (records != index.entries.size()) return false;
  int files = 1;
  for (std::uint64_t i = 0; i < records; ++i) {
    const std::uint8_t* r = image.data() + kIndexHeaderSize + i * kIndexRecordSize;
    const IndexEntry& e = index.entries[std::size_t(i)];
    if (PackageOrder64(bigEndian, LoadLE64(r)) != e.offset ||
        PackageOrder64(bigEndian, LoadLE64(r + 8)) != e.unpackedSize ||
        PackageOrder64(bigEndian, LoadLE64(r + 16)) != e.storedSize ||
        PackageOrder64(bigEndian, LoadLE64(r + 24)) != e.extra)
      return false;
    if (e.offset == 0 && i > 0 && e.unpackedSize != 0 && ++files > kMaxDataFiles) return false;
  }
  if (files != index.dataFileCount) return false;
  std::size_t listed = 0;
  for (int k = 0; k < files; ++k) listed += index.fileEntries[std::size_t(k)].size();
  return listed == records;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadStoredBlock(FileSystem& fs, const PackageIndex& index, int n) {
  const auto k = DataFileOfBlock(index, n);
  if (!k) return std::nullopt;
  const IndexEntry& e = index.entries[std::size_t(n - 1)];
  // A Save takes the stored size as a 32-bit length; so does this.
  const std::uint64_t length = std::uint32_t(e.storedSize);
  FileHandle file(fs, fs.OpenRead(DataFileName(index, *k)));
  if (!file.valid()) return std::nullopt;
  const auto size = fs.Size(file.get());
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(std::size_t(length));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!ReadRange(fs, file.get(), *size, e.offset, bytes.data(), length)) return std::nullopt;
  return bytes;
}

std::set<int> ListPackBlocks(const fs::path& packFolder, int blockCount) {
  std::set<int> blocks;
  std::error_code ec;
  for (fs::directory_iterator it(packFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != 12 || name.compare(8, 4, ".sbd") != 0) continue;
    if (name.find_first_not_of("0123456789") != 8) continue;
    const long index = std::stol(name.substr(0, 8));
    if (index < blockCount) blocks.insert(int(index) + 1);
  }
  return blocks;
}

OriginalsStore::OriginalsStore(FileSystem& fs, const fs::path& toolFolder, const fs::path& indexPath)
    : fs_(fs), game_(indexPath), folder_(toolFolder / "originals" / StoreKey(indexPath)) {}

OriginalsStore::Loaded OriginalsStore::Load() {
  baseline_ = Baseline{};
  kept_.clear();
  loaded_ = false;
  if (!fs_.Exists(folder_ / kBaselineName)) return Loaded::None;
  ReadFileResult file = ReadWholeFile(fs_, folder_ / kBaselineName);
  if (file.status != ReadFileStatus::Ok || file.size < 40) return Loaded::Damaged;
  const std::span<const std::uint8_t> all(file.bytes.data(), std::size_t(file.size));
  const auto content = all.first(all.size() - 32);
  Sha256Digest stated;
  std::copy(all.end() - 32, all.end(), stated.begin());
  if (Sha256Of(content) != stated) return Loaded::Damaged;

  ByteCursor c(content);
  std::uint8_t magic[8] = {}, big = 0, pad = 0;
  std::uint32_t version = 0, files = 0;
  std::uint64_t indexLength = 0;
  std::span<const std::uint8_t> index;
  for (auto& b : magic)
    if (!c.U8(b)) return Loaded::Damaged;
  if (std::memcmp(magic, kBaselineMagic, 8) != 0 || !c.U32(version) || version != 1 || !c.U8(big) ||
      !c.U8(pad) || !c.U8(pad) || !c.U8(pad) || !c.U64(indexLength) || !c.Span(indexLength, index) ||
      !c.U32(files) || files > kMaxDataFiles)
    return Loaded::Damaged;
  baseline_.index.assign(index.begin(), index.end());
  baseline_.bigEndian = big != 0;
  for (std::uint32_t k = 0; k < files; ++k) {
    DataFileGaps gaps;
    std::uint64_t count = 0, raw = 0, packed = 0;
    if (!c.U64(gaps.length) || !c.U64(count) || count > c.left() / 16) return Loaded::Damaged;
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint64_t offset = 0, length = 0;
      if (!c.U64(offset) || !c.U64(length) || length > gaps.length || offset > gaps.length - length)
        return Loaded::Damaged;
      gaps.ranges.emplace_back(offset, length);
      sum += length;
    }
    std::span<const std::uint8_t> bytes;
    if (!c.U64(raw) || raw != sum || !c.U64(packed) || !c.Span(packed, bytes)) return Loaded::Damaged;
    if (packed == raw)
      gaps.bytes.assign(bytes.begin(), bytes.end());
    else if (!InflateBytes(bytes, raw, gaps.bytes))
      return Loaded::Damaged;
    baseline_.dataFiles.push_back(std::move(gaps));
  }
  if (c.left() != 0) return Loaded::Damaged;
  std::uint64_t goodEnd = 0;
  ScanKept(goodEnd);
  loaded_ = true;
  return Loaded::Ok;
}

// Lists the records of blocks.qvo up to the first one cut short; `goodEnd` is
// where that one starts (the file's length when all are whole).
bool OriginalsStore::ScanKept(std::uint64_t& goodEnd) {
  kept_.clear();
  goodEnd = 0;
  FileHandle file(fs_, fs_.OpenRead(folder_ / kBlocksName));
  if (!file.valid()) return !fs_.Exists(folder_ / kBlocksName);
  const auto size = fs_.Size(file.get());
  if (!size) return false;
  std::uint64_t at = 0;
  while (*size - at >= kKeptHeader) {
    std::uint8_t h[kKeptHeader];
    if (!fs_.ReadAt(file.get(), h, sizeof h, at)) return false;
    const std::uint64_t length = LoadLE64(h + 8);
    if (std::memcmp(h, kKeptMagic, 4) != 0 || length > *size - at - kKeptHeader) break;
    KeptBlock k;
    std::copy(h + 16, h + 48, k.hash.begin());
    k.length = length;
    k.at = at + kKeptHeader;
    // The first record of a block is its original; a later one cannot arise but
    // would not replace it.
    kept_.emplace(int(LoadLE32(h + 4)), k);
    at += kKeptHeader + length;
  }
  goodEnd = at;
  return true;
}

std::optional<std::vector<std::uint8_t>> OriginalsStore::ReadKept(int block) {
  const auto it = kept_.find(block);
  if (it == kept_.end()) return std::nullopt;
  FileHandle file(fs_, fs_.OpenRead(folder_ / kBlocksName));
  if (!file.valid()) return std::nullopt;
  std::vector<std::uint8_t> bytes(std::size_t(it->second.length));
  if (!bytes.empty() && !fs_.ReadAt(file.get(), bytes.data(), bytes.size(), it->second.at)) return std::nullopt;
  if (Sha256Of(bytes) != it->second.hash) return std::nullopt;
  return bytes;
}

bool OriginalsStore::WriteBaseline(const PackageIndex& index, std::vector<std::uint8_t> image, bool bigEndian) {
  // The first Save waits for the data files' gaps, and a package has a gap every
  // few blocks (some 3,000 per data file): they are read on several threads, each
  // reading its share of a file's gaps through a handle of its own, and each file's
  // bytes are then deflated on a thread of its own.
  struct FileGaps {
    bool ok = true;
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::vector<std::uint8_t> bytes, packed;
  };
  struct Share {
    std::size_t file = 0, first = 0, last = 0;  // ranges [first, last) of the file
    std::size_t at = 0;                          // where their bytes go in the file's
    bool ok = false;
  };
  std::vector<FileGaps> files(std::size_t(std::max(index.dataFileCount, 0)));
  std::vector<Share> shares;
  const std::size_t threads = std::max(1u, UsableCores());
  for (std::size_t k = 0; k < files.size(); ++k) {
    FileGaps& f = files[k];
    FileHandle file(fs_, fs_.OpenRead(DataFileName(index, int(k))));
    const auto size = file.valid() ? fs_.Size(file.get()) : std::nullopt;
    if (!size) return false;
    f.size = *size;
    f.ranges = GapsOf(index.fileEntries[k], *size);
    std::uint64_t total = 0;
    for (const auto& range : f.ranges) total += range.second;
    // A gap too large to hold fails the keeping (and so the Save), never the program.
    try {
      f.bytes.resize(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
      return false;
    }
    constexpr std::size_t kRangesPerShare = 256;
    const std::size_t count = std::clamp<std::size_t>(f.ranges.size() / kRangesPerShare, 1,
                                                      std::max<std::size_t>(1, threads / files.size()));
    std::size_t at = 0, first = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t last = f.ranges.size() * (i + 1) / count;
      shares.push_back({k, first, last, at, false});
      for (std::size_t r = first; r < last; ++r) at += std::size_t(f.ranges[r].second);
      first = last;
    }
  }
  // Runs task(i) for every i below n, on threads of their own where they can be had.
  const auto spread = [](std::size_t n, const std::function<void(std::size_t)>& task) {
    ForEachOnThreads(n, unsigned(n), task);
  };
  spread(shares.size(), [&](std::size_t i) {
    Share& share = shares[i];
    FileGaps& f = files[share.file];
    FileHandle file(fs_, fs_.OpenRead(DataFileName(index, int(share.file))));
    if (!file.valid()) return;
    std::size_t at = share.at;
    for (std::size_t r = share.first; r < share.last; ++r) {
      const auto [offset, length] = f.ranges[r];
      if (!ReadRange(fs_, file.get(), f.size, offset, f.bytes.data() + at, length)) return;
      at += std::size_t(length);
    }
    share.ok = true;
  });
  for (const Share& share : shares) files[share.file].ok = files[share.file].ok && share.ok;
  spread(files.size(), [&](std::size_t k) {
    try {
      if (files[k].ok) files[k].packed = DeflateBytes(files[k].bytes);
    } catch (const std::bad_alloc&) {
      files[k].ok = false;
    }
  });

  std::vector<std::uint8_t> out;
  std::size_t length = 64 + image.size();
  for (const FileGaps& f : files) length += 32 + 16 * f.ranges.size() + f.bytes.size();
  out.reserve(length);  // an upper bound: no copy as it grows
  PutBytes(out, kBaselineMagic, 8);
  PutU32(out, 1);
  out.push_back(bigEndian ? 1 : 0);
  out.insert(out.end(), 3, 0);
  PutU64(out, image.size());
  PutBytes(out, image.data(), image.size());
  PutU32(out, std::uint32_t(index.dataFileCount));
  for (const FileGaps& f : files) {
    if (!f.ok) return false;
    PutU64(out, f.size);
    PutU64(out, f.ranges.size());
    for (const auto& [offset, length] : f.ranges) {
      PutU64(out, offset);
      PutU64(out, length);
    }
    PutU64(out, f.bytes.size());
    // Stored as they are when deflating does not shrink them (then both lengths agree).
    const auto& written = f.packed.empty() ? f.bytes : f.packed;
    PutU64(out, written.size());
    PutBytes(out, written.data(), written.size());
  }
  const Sha256Digest digest = Sha256Of(out);
  PutBytes(out, digest.data(), digest.size());

  if (!fs_.CreateDirectories(folder_)) return false;
  const std::string real = index.indexPath.string() + "\n";
  WriteFileReplacing(fs_, folder_ / "game.txt", real.data(), real.size(), false);
  return WriteFileReplacing(fs_, folder_ / kBaselineName, out.data(), out.size());
}

bool OriginalsStore::Keep(const fs::path& indexPath, bool bigEndian, const std::set<int>& blocks,
                          const PackageIndex* known) {
  // The index as it is on disk now: the Save about to run starts from it.
  ReadFileResult file = ReadWholeFile(fs_, indexPath);
  if (file.status != ReadFileStatus::Ok) return false;
  std::vector<std::uint8_t> image(file.bytes.data(), file.bytes.data() + file.size);
  // Parsing a large index again costs more than checking that the one already
  // parsed holds exactly its records.
  PackageIndex parsed;
  const bool same = known && HoldsExactly(*known, image, bigEndian);
  if (!same) parsed = ParseIndexImage(image, bigEndian, indexPath);
  const PackageIndex& index = same ? *known : parsed;

  const Loaded loaded = Load();
  if (loaded == Loaded::Damaged) return false;
  if (loaded == Loaded::None && !WriteBaseline(index, std::move(image), bigEndian)) return false;

  std::uint64_t goodEnd = 0;
  if (!ScanKept(goodEnd)) return false;
  std::vector<std::uint8_t> records;
  for (const int n : blocks) {
    if (kept_.count(n) || n < 1 || n > index.blockCount()) continue;
    auto bytes = ReadStoredBlock(fs_, index, n);
    if (!bytes) return false;
    PutKept(records, n, *bytes);
  }
  return Append(records, goodEnd);
}

bool OriginalsStore::KeepLooseFile(const fs::path& file) {
  const Loaded loaded = Load();
  if (loaded == Loaded::Damaged) return false;
  if (loaded == Loaded::Ok && !LooseFile()) return false;  // a package's store under this name
  PackageIndex none;
  none.indexPath = file;
  none.dataFileCount = 0;
  if (loaded == Loaded::None && !WriteBaseline(none, {}, false)) return false;
  std::uint64_t goodEnd = 0;
  if (!ScanKept(goodEnd)) return false;
  if (kept_.count(1)) return true;
  ReadFileResult bytes = ReadWholeFile(fs_, file);
  if (bytes.status != ReadFileStatus::Ok) return false;
  std::vector<std::uint8_t> records;
  PutKept(records, 1, {bytes.bytes.data(), std::size_t(bytes.size)});
  return Append(records, goodEnd);
}

void OriginalsStore::PutKept(std::vector<std::uint8_t>& records, int block, std::span<const std::uint8_t> bytes) {
  const Sha256Digest hash = Sha256Of(bytes);
  PutBytes(records, kKeptMagic, 4);
  PutU32(records, std::uint32_t(block));
  PutU64(records, bytes.size());
  PutBytes(records, hash.data(), hash.size());
  PutBytes(records, bytes.data(), bytes.size());
}

bool OriginalsStore::Append(const std::vector<std::uint8_t>& records, std::uint64_t goodEnd) {
  if (records.empty()) return true;
  const fs::path path = folder_ / kBlocksName;
  FileHandle out(fs_, fs_.Exists(path) ? fs_.OpenReadWrite(path) : fs_.Create(path));
  // A record cut short by a crash is overwritten; the file keeps its whole ones.
  if (!out.valid() || !fs_.Resize(out.get(), goodEnd) || !fs_.WriteAt(out.get(), records.data(), records.size(), goodEnd) ||
      !fs_.Sync(out.get()))
    return false;
  std::uint64_t end = 0;
  return ScanKept(end);
}

bool KeepLooseFileOriginal(Store& store, const fs::path& file) {
  const fs::path real = store.files().ResolveLinks(file);
  return OriginalsStore(store.files(), store.toolFolder, real).KeepLooseFile(real);
}

bool KeepOriginals(Store& store, const fs::path& packFolder) {
  const PackageIndex& index = store.packageIndex;
  if (index.blockCount() == 0) return true;
  const std::set<int> blocks = ListPackBlocks(packFolder, index.blockCount());
  if (blocks.empty()) return true;
  OriginalsStore originals(store.files(), store.toolFolder, index.indexPath);
  // The Save has just checked the open package's index against the file under its lock.
  return originals.Keep(index.indexPath, store.packageBigEndian, blocks, &index);
}

}  // namespace qv
