// Writes block contents field by field, so a test shows the bytes it means:
// textures, texture sets, "LINK" containers, offset-table packs, g1l sound
// containers and sound leaves. Each writer gives the canonical layout (header,
// table, parts back to back); a test that wants a hostile or odd container takes
// the bytes and changes single fields with PutWord at the offsets named below.
//
// Byte order: `big` means a big-endian package. It changes only what the game keeps
// in package byte order: the texture-set and g1l magic values, the texture
// header's word at 8 and the offset-table pack's fields. Counts, offsets, lengths and
// table entries of the containers are little-endian in every package. (The pack's
// table follows `big` as well, since a big-endian pack is recognised from it.)
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "package/byte_order.h"

namespace qv::test {
using Bytes = std::vector<std::uint8_t>;  // the same as temp_dir.h's
}

namespace qv::test::block {

using qv::test::Bytes;

// Writes a 32-bit value at `at` (growing `b` as needed), byte-swapped when `big`.
inline void PutWord(Bytes& b, std::size_t at, std::uint32_t v, bool big = false) {
  if (b.size() < at + 4) b.resize(at + 4);
  StoreLE32(b.data() + at, PackageOrder32(big, v));
}

inline std::uint32_t GetWord(const Bytes& b, std::size_t at, bool big = false) {
  return PackageOrder32(big, LoadLE32(b.data() + at));
}

inline void PutText(Bytes& b, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  if (b.size() < at + n) b.resize(at + n);
  std::memcpy(b.data() + at, text, n);
}

inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Bytes that tell where they came from: seed, seed + 1, ... (mod 256).
inline Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i);
  return b;
}

// ---- Texture ---------------------------------------------------------------
//  0  high nibble: mipmap levels; low nibble carried
//  1  format: 1 = 32-bit (4 bytes per pixel), 6 = DXT1 (1/2), other = DXT5 (1)
//  2  size: low nibble log2(width), high nibble log2(height)
//  3  5 bytes carried
//  8  package order: 12 means a 20-byte header (this word starts a 12-byte
//     extension); anything else and the header is 8 bytes and this word is pixels
//  8 or 20: top level, then the lower mipmap levels
struct Texture {
  std::uint8_t levels = 1;
  std::uint8_t format = 6;
  std::uint8_t log2Width = 2;
  std::uint8_t log2Height = 2;
  bool extendedHeader = false;
  std::uint8_t seed = 0x40;       // pixel pattern (Pattern)
  std::size_t lowerLevels = 0;    // bytes of lower mipmap levels after the top level

  std::size_t headerLength() const { return extendedHeader ? 20 : 8; }
  std::size_t topLevel() const {
    const std::size_t w = std::size_t(1) << log2Width, h = std::size_t(1) << log2Height;
    return format == 1 ? 4 * w * h : format == 6 ? w * h / 2 : w * h;
  }
  // What a texture leaf's length is: header and top level.
  std::size_t leafLength() const { return headerLength() + topLevel(); }

  Bytes bytes(bool big = false) const {
    Bytes b(headerLength());
    b[0] = std::uint8_t(levels << 4 | 0x5);
    b[1] = format;
    b[2] = std::uint8_t(log2Height << 4 | log2Width);
    b[3] = 0xA3, b[4] = 0xA4, b[5] = 0xA5, b[6] = 0xA6, b[7] = 0xA7;
    if (extendedHeader) {
      PutWord(b, 8, 12, big);
      PutWord(b, 12, 0xE1E2E3E4);
      PutWord(b, 16, 0xF1F2F3F4);
    }
    Append(b, Pattern(topLevel(), seed));
    Append(b, Pattern(lowerLevels, std::uint8_t(seed ^ 0x80)));
    return b;
  }
};

// ---- Texture set "GT1G" ----------------------------------------------------
//  0  magic 0x47315447 in package order ("GT1G" little-endian, "G1TG" big)
//  4  carried          8  total length        12  carried
// 16  count n         20  8 bytes carried     28  n words carried
// 28 + 4n  offset table: texture i at 28 + 4n + offset[i]
// Header copy: 28 + 8n bytes; the textures follow back to back.
inline constexpr std::size_t kSetTotalAt = 8;
inline constexpr std::size_t kSetCountAt = 16;
inline std::size_t SetTableAt(std::size_t n) { return 28 + 4 * n; }
inline std::size_t SetHeaderLength(std::size_t n) { return 28 + 8 * n; }

inline Bytes TextureSet(const std::vector<Bytes>& textures, bool big = false) {
  const std::size_t n = textures.size();
  Bytes b;
  PutWord(b, 0, 0x47315447, big);
  PutWord(b, 4, 0x30303630);
  PutWord(b, 12, 0x0000001C);
  PutWord(b, kSetCountAt, std::uint32_t(n));
  PutWord(b, 20, 0x11111111);
  PutWord(b, 24, 0x22222222);
  for (std::size_t i = 0; i < n; ++i) PutWord(b, 28 + 4 * i, 0x00C0DE00 + std::uint32_t(i));
  b.resize(SetHeaderLength(n));
  for (std::size_t i = 0; i < n; ++i) {
    PutWord(b, SetTableAt(n) + 4 * i, std::uint32_t(b.size() - SetTableAt(n)));
    Append(b, textures[i]);
  }
  PutWord(b, kSetTotalAt, std::uint32_t(b.size()));
  return b;
}

// ---- "LINK" container ------------------------------------------------------
//  0  "LINK"   4  count n   8  12 bytes carried   20  selects the table:
//  non-zero: table at 16 (the word at 20 is then the first entry's length);
//  zero: table at 32.   T  n entries of (offset from the container's start, length)
// Header copy: up to the first entry's offset (without entries the word at T still
// gives the header length; here the table's end).
struct LinkOptions {
  bool tableAt16 = false;
  std::size_t headerPadding = 0;  // zero bytes between the table and the first entry
  std::size_t trailer = 0;        // bytes after the last entry (0xEE each)
};

inline std::size_t LinkTableAt(bool tableAt16) { return tableAt16 ? 16 : 32; }

inline Bytes Link(const std::vector<Bytes>& entries, LinkOptions options = {}) {
  const std::size_t n = entries.size(), table = LinkTableAt(options.tableAt16);
  Bytes b;
  PutText(b, 0, "LINK");
  PutWord(b, 4, std::uint32_t(n));
  PutWord(b, 8, 0x0C0C0C0C);
  PutWord(b, 12, 0x0D0D0D0D);
  PutWord(b, 16, 0x0E0E0E0E);
  PutWord(b, 20, 0);
  PutWord(b, 24, 0x0F0F0F0F);
  PutWord(b, 28, 0x10101010);
  b.resize(std::max(b.size(), table + 8 * n));
  b.resize(table + 8 * n + options.headerPadding);
  if (n == 0) PutWord(b, table, std::uint32_t(std::max(b.size(), table + 4)));
  for (std::size_t i = 0; i < n; ++i) {
    PutWord(b, table + 8 * i, std::uint32_t(b.size()));
    PutWord(b, table + 8 * i + 4, std::uint32_t(entries[i].size()));
    Append(b, entries[i]);
  }
  b.resize(b.size() + options.trailer, 0xEE);
  return b;
}

// ---- Offset-table pack -----------------------------------------------------
//  0  count n   4  n entries of (offset from the pack's start, length)
// No magic: recognised when 8n + 4 < length, the first word of the table is
// 8n + 4 and that plus the next word is less than the length (package order).
// Header copy: 4 + 8n bytes.
inline Bytes OffsetPack(const std::vector<Bytes>& entries, std::size_t trailer = 0, bool big = false) {
  const std::size_t n = entries.size();
  Bytes b;
  PutWord(b, 0, std::uint32_t(n), big);
  b.resize(4 + 8 * n);
  for (std::size_t i = 0; i < n; ++i) {
    PutWord(b, 4 + 8 * i, std::uint32_t(b.size()), big);
    PutWord(b, 8 + 8 * i, std::uint32_t(entries[i].size()), big);
    Append(b, entries[i]);
  }
  b.resize(b.size() + trailer, 0xEE);
  return b;
}

// ---- g1l sound container "_L1G" --------------------------------------------
//  0  magic 0x47314C5F in package order ("_L1G" little-endian, "G1L_" big)
//  4  "0000"   8  total length: 28 + sound   12  header length 28
// 16  0        20  1                          24  offset of the sound: 28
// 28  the sound leaf
inline constexpr std::size_t kG1lTotalAt = 8;
inline constexpr std::size_t kG1lHeaderAt = 12;
inline constexpr std::size_t kG1lSoundAt = 24;

inline Bytes SoundContainer(const Bytes& sound, std::size_t trailer = 0, bool big = false) {
  Bytes b;
  PutWord(b, 0, 0x47314C5F, big);
  PutText(b, 4, "0000");
  PutWord(b, kG1lTotalAt, std::uint32_t(28 + sound.size()));
  PutWord(b, kG1lHeaderAt, 28);
  PutWord(b, 16, 0);
  PutWord(b, 20, 1);
  PutWord(b, kG1lSoundAt, 28);
  Append(b, sound);
  b.resize(b.size() + trailer, 0xEE);
  return b;
}

// ---- Sound leaf "AUDX" -----------------------------------------------------
//  0  "AUDX"   4  n, the Ogg bytes after the header   8  loop value or 0
// 12  0       16  1 when the loop value is -1          20  12 bytes 0
// 32  n bytes (here a pattern, not real Ogg data)
inline Bytes SoundLeaf(std::size_t n, std::uint8_t seed = 0x70) {
  Bytes b(32, 0);
  PutText(b, 0, "AUDX");
  PutWord(b, 4, std::uint32_t(n));
  Append(b, Pattern(n, seed));
  return b;
}

}  // namespace qv::test::block
