#include "patch/originals_store.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "package/store.h"
#include "patch/byte_cursor.h"
#include "patch/deflate.h"
#include "patch/patch_texts.h"
#include "platform/cores.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr char kBaselineMagic[8] = {'Q', 'V', 'O', 'R', 'I', 'G', '1', 0x1A};
constexpr char kKeptMagic[4] = {'Q', 'V', 'O', 'B'};
constexpr std::uint64_t kKeptHeader = 4 + 4 + 8 + 32;
// A checked record: the same fields under another magic, then the CRC-32 of those
// 48 bytes and 4 bytes 0, so that a damaged header is told from a cut one.
constexpr char kCheckedMagic[4] = {'Q', 'V', 'O', 'C'};
constexpr std::uint64_t kCheckedHeader = kKeptHeader + 8;
constexpr char kBaselineName[] = "baseline.qvo";
constexpr char kFingerprintsName[] = "fingerprints.qvo";
constexpr char kFingerprintsMagic[8] = {'Q', 'V', 'O', 'F', 'P', '1', 0x1A, 0};
constexpr char kKeyName[] = "game.key";
constexpr char kGameName[] = "game.txt";
// Blocks of a moved game compared with their fingerprints before its kept
// originals are taken over, spread over the package.
constexpr int kMovedSamples = 32;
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

// As the package reader decides it: record 0's unpacked size read little-endian
// above 4 GiB means big-endian fields.
bool ImageIsBigEndian(std::span<const std::uint8_t> image) {
  return image.size() >= kIndexHeaderSize + kIndexRecordSize && LoadLE64(image.data() + 40) > 0x100000000ull;
}

std::string FirstLine(FileSystem& fs, const fs::path& path) {
  ReadFileResult file = ReadWholeFile(fs, path);
  if (file.status != ReadFileStatus::Ok) return {};
  std::string text(reinterpret_cast<const char*>(file.bytes.data()), std::size_t(file.size));
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::string GameKeyOfImage(std::span<const std::uint8_t> image, bool bigEndian) {
  if (image.size() < kIndexHeaderSize + kIndexRecordSize) return {};
  const PackageIndex index = ParseIndexImage(image, bigEndian, {});
  // What a Save never changes: the index's header, the block count, how the blocks
  // fall into data files, and every record's fourth field.
  std::vector<std::uint8_t> id(image.begin(), image.begin() + kIndexHeaderSize);
  PutU64(id, index.entries.size());
  for (int k = 0; k < index.dataFileCount; ++k) PutU64(id, index.fileEntries[std::size_t(k)].size());
  for (const IndexEntry& e : index.entries) PutU64(id, e.extra);
  return HexDigest(Sha256Of(id));
}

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

std::optional<std::vector<std::uint8_t>> ReadStoredBlock(FileSystem& fs, const PackageIndex& index, int n,
                                                         PastEnd pastEnd) {
  const auto k = DataFileOfBlock(index, n);
  if (!k) return std::nullopt;
  const IndexEntry& e = index.entries[std::size_t(n - 1)];
  // A Save takes the stored size as a 32-bit length; so does this.
  std::uint64_t length = std::uint32_t(e.storedSize);
  FileHandle file(fs, fs.OpenRead(DataFileName(index, *k)));
  if (!file.valid()) return std::nullopt;
  const auto size = fs.Size(file.get());
  if (!size) return std::nullopt;
  // The record is checked against its data file before anything is allocated: a
  // damaged one may claim 4 GiB.
  const std::uint64_t inside = e.offset >= *size ? 0 : std::min(length, *size - e.offset);
  if (inside < length) {
    if (pastEnd == PastEnd::Refuse) return std::nullopt;
    length = inside;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(std::size_t(length));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!ReadRange(fs, file.get(), *size, e.offset, bytes.data(), length)) return std::nullopt;
  return bytes;
}

std::uint64_t MissingBytes(FileSystem& fs, const PackageIndex& index, int n) {
  const auto k = DataFileOfBlock(index, n);
  if (!k) return 0;
  const IndexEntry& e = index.entries[std::size_t(n - 1)];
  const std::uint64_t length = std::uint32_t(e.storedSize);
  FileHandle file(fs, fs.OpenRead(DataFileName(index, *k)));
  const auto size = file.valid() ? fs.Size(file.get()) : std::nullopt;
  if (!size || length == 0) return 0;
  return e.offset >= *size ? length : length - std::min(length, *size - e.offset);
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
    : fs_(fs), game_(indexPath), tool_(toolFolder), folder_(toolFolder / "originals" / StoreKey(indexPath)) {}

OriginalsStore::Loaded OriginalsStore::Load() {
  baseline_ = Baseline{};
  kept_.clear();
  damaged_.clear();
  fingerprints_.clear();
  baseIndexParsed_ = false;
  loaded_ = false;
  if (!fs_.Exists(folder_ / kBaselineName) && !TakeOverMovedStore()) return Loaded::None;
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
  LoadFingerprints();
  std::uint64_t goodEnd = 0;
  ScanKept(goodEnd);
  loaded_ = true;
  return Loaded::Ok;
}

// The header of a record at `at`, when one is whole there: a checked one
// ("QVOC", its checksum right) or an unchecked one of the first layout ("QVOB").
// `length` is its bytes' length, `header` the header's own.
bool OriginalsStore::RecordAt(int fd, std::uint64_t size, std::uint64_t at, KeptBlock& k, int& block,
                              RecordState& state) {
  std::uint8_t h[kCheckedHeader] = {};
  const std::uint64_t left = size - at;
  const std::size_t n = std::size_t(std::min<std::uint64_t>(left, kCheckedHeader));
  if (!fs_.ReadAt(fd, h, n, at)) return false;
  const bool checked = n == kCheckedHeader && std::memcmp(h, kCheckedMagic, 4) == 0 &&
                       libdeflate_crc32(0, h, kKeptHeader) == LoadLE32(h + kKeptHeader) && LoadLE32(h + 52) == 0;
  const bool unchecked = n >= kKeptHeader && std::memcmp(h, kKeptMagic, 4) == 0;
  const std::uint64_t header = checked ? kCheckedHeader : kKeptHeader;
  if (!checked && !unchecked) {
    // Fewer bytes than any header: a record cut short by a crash.
    state = left < kKeptHeader || (left < kCheckedHeader && std::memcmp(h, kCheckedMagic, 4) == 0)
                ? RecordState::Cut
                : RecordState::Damaged;
    return true;
  }
  const std::uint64_t length = LoadLE64(h + 8);
  // The length reaches past the file's end: the last record, cut short.
  if (length > left - header) {
    state = RecordState::Cut;
    return true;
  }
  std::copy(h + 16, h + 48, k.hash.begin());
  k.length = length;
  k.at = at + header;
  block = int(LoadLE32(h + 4));
  state = RecordState::Whole;
  return true;
}

// True when every byte of [at, size) is zero: what a crash may leave of an
// append that had grown the file but not yet written it.
bool OriginalsStore::ZerosTo(int fd, std::uint64_t at, std::uint64_t size) {
  std::vector<std::uint8_t> chunk(std::size_t(std::min<std::uint64_t>(size - at, 1 << 16)));
  while (at < size) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size - at, chunk.size()));
    if (!fs_.ReadAt(fd, chunk.data(), n, at)) return false;
    if (std::any_of(chunk.begin(), chunk.begin() + std::ptrdiff_t(n), [](std::uint8_t b) { return b != 0; }))
      return false;
    at += n;
  }
  return true;
}

// Lists the records of blocks.qvo. A record cut short by a crash (a header not
// whole, a checked length reaching past the end, zeros to the end) ends the list
// and `goodEnd` is where it starts; a damaged header is listed in damaged_, and
// the list goes on at the next checked header found after it (`goodEnd` is then
// the file's length: nothing damaged is ever overwritten).
bool OriginalsStore::ScanKept(std::uint64_t& goodEnd) {
  kept_.clear();
  damaged_.clear();
  goodEnd = 0;
  FileHandle file(fs_, fs_.OpenRead(folder_ / kBlocksName));
  if (!file.valid()) return !fs_.Exists(folder_ / kBlocksName);
  const auto size = fs_.Size(file.get());
  if (!size) return false;
  std::uint64_t at = 0;
  while (at < *size) {
    KeptBlock k;
    int block = 0;
    RecordState state = RecordState::Whole;
    if (!RecordAt(file.get(), *size, at, k, block, state)) return false;
    if (state == RecordState::Whole) {
      // The first record of a block is its original; a later one cannot arise but
      // would not replace it.
      kept_.emplace(block, k);
      at = k.at + k.length;
      continue;
    }
    if (state == RecordState::Damaged && ZerosTo(file.get(), at, *size)) state = RecordState::Cut;
    if (state == RecordState::Cut) break;
    damaged_.push_back({at, 0});
    // The next checked header after the damage, if any; the file is searched in
    // pieces (a magic may straddle two).
    std::uint64_t next = *size;
    std::vector<std::uint8_t> piece(1 << 16);
    for (std::uint64_t from = at + 1; from + kCheckedHeader <= *size && next == *size;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(*size - from, piece.size()));
      if (!fs_.ReadAt(file.get(), piece.data(), n, from)) return false;
      for (std::size_t i = 0; i + 4 <= n; ++i) {
        if (std::memcmp(piece.data() + i, kCheckedMagic, 4) != 0 || from + i + kCheckedHeader > *size) continue;
        KeptBlock probe;
        int probeBlock = 0;
        RecordState probeState = RecordState::Whole;
        if (!RecordAt(file.get(), *size, from + i, probe, probeBlock, probeState)) return false;
        if (probeState == RecordState::Whole) {
          next = from + i;
          break;
        }
      }
      from += n > 3 ? n - 3 : n;
    }
    at = next;
  }
  goodEnd = at;
  return true;
}

std::optional<std::vector<std::uint8_t>> OriginalsStore::ReadKept(int block) {
  const auto it = kept_.find(block);
  if (it == kept_.end()) return std::nullopt;
  FileHandle file(fs_, fs_.OpenRead(folder_ / kBlocksName));
  if (!file.valid()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(std::size_t(it->second.length));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!bytes.empty() && !fs_.ReadAt(file.get(), bytes.data(), bytes.size(), it->second.at)) return std::nullopt;
  if (Sha256Of(bytes) != it->second.hash) {
    MarkDamaged(block);
    return std::nullopt;
  }
  return bytes;
}

void OriginalsStore::MarkDamaged(int block) {
  const auto it = kept_.find(block);
  if (it == kept_.end()) return;
  for (const DamagedRecord& d : damaged_)
    if (d.block == block) return;
  damaged_.push_back({it->second.at, block});
}

bool OriginalsStore::VerifyKept() {
  for (const auto& [block, kept] : kept_) {
    (void)kept;
    ReadKept(block);
  }
  return damaged_.empty();
}

std::string OriginalsStore::DamageText() const {
  std::string text;
  for (const DamagedRecord& d : damaged_) {
    if (!text.empty()) text += "\n";
    if (d.block)
      text += KeptBlockText(d.block);
    else
      // English: "%s: the record at byte %llu"
      text += Formatted(Tr("%s：第 %llu 字节处的记录"), PathToUtf8(folder_ / kBlocksName).c_str(),
                        static_cast<unsigned long long>(d.at));
  }
  return text;
}

std::string KeptBlockText(int block) {
  // English: "the kept original of block %d"
  return Formatted(Tr("数据块 %d 的保留原始数据"), block);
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
    std::vector<std::thread> running;
    for (std::size_t i = 1; i < n; ++i) {
      try {
        running.emplace_back(task, i);
      } catch (const std::system_error&) {
        task(i);  // no thread to be had: here, in turn
      }
    }
    if (n > 0) task(0);
    for (auto& thread : running) thread.join();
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
  WriteFileReplacing(fs_, folder_ / kGameName, real.data(), real.size(), false);
  if (index.dataFileCount > 0) {
    // Fingerprints and key go first: a baseline is never without them.
    std::vector<std::uint32_t> prints;
    if (!Fingerprint(index, prints)) return false;
    std::vector<std::uint8_t> printed;
    PutBytes(printed, kFingerprintsMagic, 8);
    PutU32(printed, std::uint32_t(prints.size()));
    for (const std::uint32_t crc : prints) PutU32(printed, crc);
    const Sha256Digest printedHash = Sha256Of(printed);
    PutBytes(printed, printedHash.data(), printedHash.size());
    const std::string key = GameKeyOfImage(image, bigEndian) + "\n";
    if (!WriteFileReplacing(fs_, folder_ / kFingerprintsName, printed.data(), printed.size()) ||
        !WriteFileReplacing(fs_, folder_ / kKeyName, key.data(), key.size()))
      return false;
  }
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
  if (loaded == Loaded::None) {
    TellCopyDiffers(index);
    if (!WriteBaseline(index, std::move(image), bigEndian)) return false;
    LoadFingerprints();
  }

  std::uint64_t goodEnd = 0;
  if (!ScanKept(goodEnd) || !damaged_.empty()) return false;
  std::vector<std::uint8_t> records;
  for (const int n : blocks) {
    if (kept_.count(n) || n < 1 || n > index.blockCount()) continue;
    // A block the Save replaces may reach past a cut data file (the Save allows
    // that for a replaced block): the part the file holds is its original.
    auto bytes = ReadStoredBlock(fs_, index, n, PastEnd::Cut);
    if (!bytes) return false;
    PutKept(records, n, *bytes);
  }
  return Append(records, goodEnd);
}

bool OriginalsStore::Fingerprint(const PackageIndex& index, std::vector<std::uint32_t>& prints) {
  prints.assign(index.entries.size(), 0);
  std::vector<std::uint8_t> bytes;
  std::size_t n = 0;
  for (int k = 0; k < index.dataFileCount; ++k) {
    FileHandle file(fs_, fs_.OpenRead(DataFileName(index, k)));
    const auto size = file.valid() ? fs_.Size(file.get()) : std::nullopt;
    if (!size) return false;
    for (const IndexEntry& e : index.fileEntries[std::size_t(k)]) {
      const std::uint64_t length = InsideLength(e, *size);
      try {
        bytes.resize(std::size_t(length));
      } catch (const std::bad_alloc&) {
        return false;
      }
      if (length && !fs_.ReadAt(file.get(), bytes.data(), std::size_t(length), e.offset)) return false;
      prints[n++] = std::uint32_t(libdeflate_crc32(0, bytes.data(), bytes.size()));
    }
  }
  return true;
}

std::uint64_t OriginalsStore::InsideLength(const IndexEntry& e, std::uint64_t fileLength) {
  const std::uint64_t length = std::uint32_t(e.storedSize);
  return e.offset >= fileLength ? 0 : std::min(length, fileLength - e.offset);
}

void OriginalsStore::LoadFingerprints() {
  fingerprints_.clear();
  ReadFileResult file = ReadWholeFile(fs_, folder_ / kFingerprintsName);
  if (file.status != ReadFileStatus::Ok || file.size < 8 + 4 + 32) return;
  const std::span<const std::uint8_t> all(file.bytes.data(), std::size_t(file.size));
  Sha256Digest stated;
  std::copy(all.end() - 32, all.end(), stated.begin());
  const auto content = all.first(all.size() - 32);
  if (Sha256Of(content) != stated || std::memcmp(content.data(), kFingerprintsMagic, 8) != 0) return;
  const std::uint32_t count = LoadLE32(content.data() + 8);
  if (content.size() != 12 + 4 * std::uint64_t(count)) return;
  for (std::uint32_t i = 0; i < count; ++i) fingerprints_.push_back(LoadLE32(content.data() + 12 + 4 * i));
}

std::optional<bool> OriginalsStore::ChangedOutside(FileSystem& files, const PackageIndex& current, int n) {
  if (kept_.count(n) || fingerprints_.empty() || std::size_t(n) > fingerprints_.size() || LooseFile())
    return std::nullopt;
  const PackageIndex& base = BaseIndex();
  const auto k = DataFileOfBlock(base, n);
  if (!k || n > current.blockCount() || std::size_t(*k) >= baseline_.dataFiles.size()) return std::nullopt;
  const IndexEntry& was = base.entries[std::size_t(n - 1)];
  if (std::uint32_t(was.storedSize) != std::uint32_t(current.entries[std::size_t(n - 1)].storedSize)) return true;
  auto bytes = ReadStoredBlock(files, current, n, PastEnd::Cut);
  if (!bytes) return std::nullopt;
  // The fingerprint covers the part of the block its data file held then.
  const std::uint64_t then = InsideLength(was, baseline_.dataFiles[std::size_t(*k)].length);
  const std::uint64_t length = std::min<std::uint64_t>(bytes->size(), then);
  return std::uint32_t(libdeflate_crc32(0, bytes->data(), std::size_t(length))) != fingerprints_[std::size_t(n - 1)];
}

const PackageIndex& OriginalsStore::BaseIndex() {
  if (!baseIndexParsed_) {
    baseIndex_ = ParseIndexImage(baseline_.index, baseline_.bigEndian, game_);
    baseIndexParsed_ = true;
  }
  return baseIndex_;
}

bool OriginalsStore::TakeOverMovedStore() {
  copyOf_.clear();
  copyFolder_.clear();
  // Only a package's originals move with it; a loose file's are named by its path.
  if (!IsIndexFileName(PathToUtf8(game_.filename()))) return false;
  ReadFileResult file = ReadWholeFile(fs_, game_);
  if (file.status != ReadFileStatus::Ok) return false;
  const std::span<const std::uint8_t> image(file.bytes.data(), std::size_t(file.size));
  const bool big = ImageIsBigEndian(image);
  const std::string key = GameKeyOfImage(image, big);
  if (key.empty()) return false;
  const fs::path all = tool_ / "originals";
  for (const std::string& name : fs_.ListFolder(all)) {
    const fs::path other = all / PathFromUtf8(name);
    if (other == folder_ || !fs_.Exists(other / kBaselineName) || FirstLine(fs_, other / kKeyName) != key) continue;
    const std::string recorded = FirstLine(fs_, other / kGameName);
    if (recorded.empty()) continue;
    if (fs_.Exists(PathFromUtf8(recorded))) {
      // The same game still lies there: this one is a copy, with originals of its own.
      copyOf_ = recorded;
      copyFolder_ = other;
      continue;
    }
    // The game that was there has gone: this one is it, moved, when what it has not
    // replaced is still what was kept of it.
    OriginalsStore moved(fs_, tool_, game_);
    moved.folder_ = other;
    if (moved.Load() != Loaded::Ok || moved.LooseFile()) continue;
    const PackageIndex current = ParseIndexImage(image, big, game_);
    const PackageIndex& base = moved.BaseIndex();
    bool same = base.blockCount() == current.blockCount() && base.dataFileCount == current.dataFileCount;
    std::vector<int> unkept;
    for (int n = 1; same && n <= base.blockCount(); ++n)
      if (!moved.kept().count(n)) unkept.push_back(n);
    for (std::size_t i = 0; same && i < unkept.size() && i < std::size_t(kMovedSamples); ++i) {
      const int n = unkept[i * unkept.size() / std::min<std::size_t>(unkept.size(), kMovedSamples)];
      same = moved.ChangedOutside(fs_, current, n) != std::optional<bool>(true);
    }
    if (!same) {
      copyOf_ = recorded;
      copyFolder_ = other;
      continue;
    }
    if (!fs_.Rename(other, folder_)) return false;
    const std::string real = PathToUtf8(fs_.ResolveLinks(game_)) + "\n";
    WriteFileReplacing(fs_, folder_ / kGameName, real.data(), real.size(), false);
    // English: "The original data kept for this game at its former place %s now serves this place."
    notice_ = Formatted(Tr("该游戏在原位置 %s 保留的原始数据已改为本位置使用。"), recorded.c_str());
    return true;
  }
  return false;
}

void OriginalsStore::TellCopyDiffers(const PackageIndex& index) {
  if (copyFolder_.empty()) return;
  OriginalsStore other(fs_, tool_, game_);
  other.folder_ = copyFolder_;
  if (other.Load() != Loaded::Ok || other.LooseFile()) return;
  for (const auto& [n, kept] : other.kept()) {
    if (n > index.blockCount()) continue;
    const auto bytes = ReadStoredBlock(fs_, index, n, PastEnd::Cut);
    if (bytes && bytes->size() == kept.length && Sha256Of(*bytes) == kept.hash) continue;
    // English: "This game's files differ from the original data kept for the same game at %s: originals are kept from its files as they are now."
    notice_ = Formatted(Tr("该游戏的文件与 %s 处同一游戏保留的原始数据不同：原始数据将从现在的文件开始保留。"),
                        copyOf_.c_str());
    return;
  }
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
  if (!ScanKept(goodEnd) || !damaged_.empty()) return false;
  if (kept_.count(1)) return true;
  ReadFileResult bytes = ReadWholeFile(fs_, file);
  if (bytes.status != ReadFileStatus::Ok) return false;
  std::vector<std::uint8_t> records;
  PutKept(records, 1, {bytes.bytes.data(), std::size_t(bytes.size)});
  return Append(records, goodEnd);
}

void OriginalsStore::PutKept(std::vector<std::uint8_t>& records, int block, std::span<const std::uint8_t> bytes) {
  const Sha256Digest hash = Sha256Of(bytes);
  const std::size_t start = records.size();
  PutBytes(records, kCheckedMagic, 4);
  PutU32(records, std::uint32_t(block));
  PutU64(records, bytes.size());
  PutBytes(records, hash.data(), hash.size());
  PutU32(records, libdeflate_crc32(0, records.data() + start, kKeptHeader));
  PutU32(records, 0);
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
  const bool kept = originals.Keep(index.indexPath, store.packageBigEndian, blocks, &index);
  if (!originals.notice().empty()) store.ui().Tell(originals.notice());
  return kept;
}

}  // namespace qv
