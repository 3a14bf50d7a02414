// Writes package indexes and zp1 containers field by field, so a test shows the bytes it means.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "package/byte_order.h"
#include "package/package_index.h"
#include "temp_dir.h"

namespace qv::test {

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v, bool big = false) {
  if (b.size() < at + 4) b.resize(at + 4);
  StoreLE32(b.data() + at, PackageOrder32(big, v));
}

inline void Put64(Bytes& b, std::size_t at, std::uint64_t v, bool big = false) {
  if (b.size() < at + 8) b.resize(at + 8);
  StoreLE64(b.data() + at, PackageOrder64(big, v));
}

// A 32-byte header of recognisable bytes, then one record per entry.
inline Bytes IndexImage(const std::vector<IndexEntry>& records, bool big = false) {
  Bytes b(32);
  for (std::size_t i = 0; i < 32; ++i) b[i] = std::uint8_t(0xA0 + i);
  for (const auto& e : records) {
    std::size_t at = b.size();
    Put64(b, at, e.offset, big);
    Put64(b, at + 8, e.unpackedSize, big);
    Put64(b, at + 16, e.storedSize, big);
    Put64(b, at + 24, e.extra, big);
  }
  return b;
}

// A zlib stream of one stored deflate block (at most 65535 bytes).
inline Bytes StoredZlibStream(const Bytes& data) {
  Bytes z = {0x78, 0x01, 0x01, std::uint8_t(data.size()), std::uint8_t(data.size() >> 8),
             std::uint8_t(~data.size()), std::uint8_t(~data.size() >> 8)};
  z.insert(z.end(), data.begin(), data.end());
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  const std::uint32_t adler = b << 16 | a;
  for (int shift = 24; shift >= 0; shift -= 8) z.push_back(std::uint8_t(adler >> shift));
  return z;
}

// A zp1 container of one deflated chunk; `claimed` bytes more than the chunk gives
// make a short total, a chunk count past the header area a damaged container.
inline Bytes Zp1Of(const Bytes& content, std::uint32_t claimed = 0, std::uint32_t chunks = 1, bool big = false) {
  const Bytes stream = StoredZlibStream(content);
  Bytes b(2048, 0);
  Put32(b, 0, 0x0031707A, big);
  Put32(b, 4, std::uint32_t(content.size()) + claimed, big);
  Put32(b, 8, 0x40000, big);
  Put32(b, 12, chunks, big);
  Put32(b, 16, std::uint32_t(stream.size()) + 4, big);
  Put32(b, 2048, std::uint32_t(stream.size()), big);
  b.insert(b.end(), stream.begin(), stream.end());
  b.resize((b.size() + 127) / 128 * 128, 0);
  return b;
}

// Writes DATA0.VLK and the data files for blocks given per data file as their
// stored bytes; blocks follow each other at multiples of 32 in their data file. An
// empty block is a record of offset 0 and sizes 0, as the game has them; the block
// after an empty first block starts at 32, since offset 0 would start a data file.
// Gives the index entries written.
inline std::vector<IndexEntry> WritePackage(const std::filesystem::path& folder,
                                            const std::vector<std::vector<Bytes>>& files,
                                            bool big = false) {
  std::vector<IndexEntry> records;
  for (std::size_t k = 0; k < files.size(); ++k) {
    Bytes data;
    for (const auto& block : files[k]) {
      IndexEntry e;
      if (block.empty()) {
        e.extra = 0x1111 * (records.size() + 1);
        records.push_back(e);
        continue;
      }
      if (data.empty() && !(k > 0 && e.offset == 0 && files[k].front().size()) && !records.empty() &&
          &block != &files[k].front())
        data.resize(32, 0);
      e.offset = data.size();
      e.storedSize = block.size();
      e.unpackedSize = block.empty() ? 0 : block.size();
      e.extra = 0x1111 * (records.size() + 1);
      data.insert(data.end(), block.begin(), block.end());
      data.resize((data.size() + 31) / 32 * 32, 0);
      records.push_back(e);
    }
    WriteBytes(folder / ("DATA" + std::to_string(k + 1) + ".VLK"), data);
  }
  WriteBytes(folder / "DATA0.VLK", IndexImage(records, big));
  return records;
}

}  // namespace qv::test
