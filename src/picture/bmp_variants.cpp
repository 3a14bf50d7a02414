#include "picture/bmp_variants.h"

#include <stb_image.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "package/byte_order.h"
#include "text/translate.h"

namespace qv {

namespace {

constexpr std::size_t kBmpFileHeader = 14;
constexpr std::uint32_t kBmpV4Header = 108;
constexpr std::uint32_t kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitfields = 3, kBmpAlphaBitfields = 6;
constexpr const char* kBmpSupported = "1、4、8、16、24、32位色的bmp图片（未压缩、RLE或位域）";

PictureRead BmpDamaged() { return PictureRead::Refused(PictureProblem::Damaged); }

// What the header says, whatever its version.
struct BmpHead {
  std::uint32_t headerSize = 0, pixelOffset = 0, bits = 0, compression = kBmpRgb, colours = 0;
  std::int64_t width = 0, height = 0;
  std::uint32_t masks[4] = {};  // red, green, blue, alpha
  std::uint64_t paletteAt = 0;
  std::uint32_t paletteEntry = 4;  // bytes: 3 under the 12-byte header
};

// RLE8/RLE4 pixels expanded to 8-bit indices, rows bottom-up at a stride of a
// multiple of 4, as an uncompressed 8-bit file holds them. False on data that
// ends inside a run's bytes.
bool ExpandRle(std::span<const std::uint8_t> data, bool four, std::uint32_t width, std::uint32_t height,
               std::uint64_t stride, std::vector<std::uint8_t>& rows) {
  std::uint64_t x = 0, y = 0, at = 0;
  auto put = [&](std::uint8_t index) {
    if (x < width && y < height) rows[std::size_t(y * stride + x)] = index;
    ++x;
  };
  while (at + 2 <= data.size()) {
    const std::uint8_t n = data[at], c = data[at + 1];
    at += 2;
    if (n > 0) {
      for (unsigned k = 0; k < n; ++k) put(four ? std::uint8_t(k & 1 ? c & 15 : c >> 4) : c);
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      ++y;
    } else if (c == 1) {  // end of bitmap
      return true;
    } else if (c == 2) {  // move right and up
      if (at + 2 > data.size()) return false;
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {  // c literal pixels, their bytes padded to a 16-bit word
      const std::uint64_t bytes = four ? (c + 1u) / 2 : c;
      if (bytes > data.size() - at) return false;
      for (unsigned k = 0; k < c; ++k)
        put(four ? std::uint8_t(k & 1 ? data[at + k / 2] & 15 : data[at + k / 2] >> 4) : data[at + k]);
      at += bytes + (bytes & 1);
    }
    if (y >= height) return true;
  }
  // Files that end without the end-of-bitmap mark are common; what was read stays.
  return true;
}

}  // namespace

PictureRead DecodeBmpVariant(std::span<const std::uint8_t> file) {
  const std::uint8_t* f = file.data();
  if (file.size() < kBmpFileHeader + 12 || f[0] != 'B' || f[1] != 'M') return BmpDamaged();
  BmpHead h;
  h.pixelOffset = LoadLE32(f + 10);
  h.headerSize = LoadLE32(f + 14);
  const bool os2v1 = h.headerSize == 12;
  if (!os2v1 && (h.headerSize < 16 || h.headerSize > 124)) return BmpDamaged();
  if (file.size() < kBmpFileHeader + h.headerSize) return BmpDamaged();
  if (os2v1) {
    h.width = LoadLE16(f + 18);
    h.height = LoadLE16(f + 20);  // unsigned: always bottom-up
    h.bits = LoadLE16(f + 24);
    h.paletteEntry = 3;
  } else {
    h.width = std::int32_t(LoadLE32(f + 18));
    h.height = std::int32_t(LoadLE32(f + 22));
    h.bits = LoadLE16(f + 28);
    if (h.headerSize >= 20) h.compression = LoadLE32(f + 30);
    if (h.headerSize >= 36) h.colours = LoadLE32(f + 46);
  }
  h.paletteAt = kBmpFileHeader + h.headerSize;
  // OS/2 2.x headers (16 to 64 bytes, other than Windows' 40, 52 and 56) use 3 for
  // Huffman and 4 for RLE24 compression.
  const bool os2v2 = !os2v1 && h.headerSize != 40 && h.headerSize != 52 && h.headerSize != 56 && h.headerSize <= 64;
  if (os2v2 && h.compression != kBmpRgb && h.compression != kBmpRle8 && h.compression != kBmpRle4)
    return PictureRead::Unsupported(h.compression == 3 ? "Huffman压缩的OS/2 bmp图片" : "RLE24压缩的OS/2 bmp图片",
                                    kBmpSupported);

  const std::uint32_t b = h.bits;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
    return PictureRead::Unsupported(std::to_string(b) + Tr("位色的bmp图片"), kBmpSupported);
  const std::uint32_t c = h.compression;
  if (c == 4 || c == 5) return PictureRead::Unsupported(c == 4 ? "JPEG压缩的bmp图片" : "PNG压缩的bmp图片", kBmpSupported);
  if (c != kBmpRgb && c != kBmpRle8 && c != kBmpRle4 && c != kBmpBitfields && c != kBmpAlphaBitfields)
    return PictureRead::Unsupported(Tr("未知压缩方式的bmp图片，编号") + std::to_string(c), kBmpSupported);
  if ((c == kBmpRle8 && b != 8) || (c == kBmpRle4 && b != 4)) return BmpDamaged();
  if ((c == kBmpBitfields || c == kBmpAlphaBitfields) && b != 16 && b != 32)
    return PictureRead::Unsupported(std::to_string(b) + Tr("位色的位域bmp图片"), kBmpSupported);

  if (h.width <= 0 || h.height == 0) return BmpDamaged();
  const std::uint64_t width = std::uint64_t(h.width);
  const std::uint64_t rows = h.height < 0 ? std::uint64_t(-h.height) : std::uint64_t(h.height);
  if (width > kMaxReadSide || rows > kMaxReadSide) return PictureRead::Oversize(std::uint32_t(width), std::uint32_t(rows));
  const bool rle = c == kBmpRle8 || c == kBmpRle4;
  if (rle && h.height < 0) return BmpDamaged();  // RLE files are bottom-up only

  // Bit fields: in the header from 52 bytes on, else right after it (the alpha
  // mask only with compression 6).
  if (c == kBmpBitfields || c == kBmpAlphaBitfields) {
    const std::uint64_t at = kBmpFileHeader + 40;
    const int count = h.headerSize >= 56 || c == kBmpAlphaBitfields ? 4 : 3;
    if (file.size() < at + 4 * count) return BmpDamaged();
    for (int i = 0; i < count; ++i) h.masks[i] = LoadLE32(f + at + 4 * i);
    if (h.headerSize == 40) h.paletteAt += 4 * count;
    // Each colour needs its bits, and no two channels share one.
    if (!h.masks[0] || !h.masks[1] || !h.masks[2]) return BmpDamaged();
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        if (h.masks[i] & h.masks[j]) return BmpDamaged();
  }

  // Channels over 8 bits (10-bit colour, say) are cut to their top 8 bits here:
  // stb_image takes masks of up to 8 bits.
  bool wide = false;
  for (std::uint32_t m : h.masks) wide = wide || std::popcount(m) > 8;

  // The rewritten file: a 108-byte header, a full palette, the pixel rows.
  const std::uint32_t paletteCount = b <= 8 ? 1u << b : 0;
  const std::uint64_t outBits = rle ? 8 : wide ? 32 : b;
  const std::uint64_t stride = (width * outBits + 31) / 32 * 4;
  const std::uint64_t pixelBytes = stride * rows;
  const std::uint64_t outOffset = kBmpFileHeader + kBmpV4Header + 4 * paletteCount;
  std::vector<std::uint8_t> out;
  try {
    out.assign(std::size_t(outOffset + pixelBytes), 0);
  } catch (const std::bad_alloc&) {
    return PictureRead::Oversize(std::uint32_t(width), std::uint32_t(rows));
  }
  std::uint8_t* o = out.data();
  o[0] = 'B';
  o[1] = 'M';
  StoreLE32(o + 2, std::uint32_t(out.size()));
  StoreLE32(o + 10, std::uint32_t(outOffset));
  StoreLE32(o + 14, kBmpV4Header);
  StoreLE32(o + 18, std::uint32_t(width));
  StoreLE32(o + 22, std::uint32_t(std::int32_t(h.height)));
  StoreLE16(o + 26, 1);
  StoreLE16(o + 28, std::uint16_t(outBits));
  StoreLE32(o + 30, c == kBmpBitfields || c == kBmpAlphaBitfields ? kBmpBitfields : kBmpRgb);
  if (wide) {
    StoreLE32(o + 54, 0x00FF0000);
    StoreLE32(o + 58, 0x0000FF00);
    StoreLE32(o + 62, 0x000000FF);
    StoreLE32(o + 66, h.masks[3] ? 0xFF000000 : 0);
  } else {
    for (int i = 0; i < 4; ++i) StoreLE32(o + 54 + 4 * i, h.masks[i]);
  }

  if (paletteCount) {
    // Entries the file states (all when it says 0), as far as they lie before the
    // pixels; the rest stay black.
    std::uint64_t stated = h.colours && h.colours < paletteCount ? h.colours : paletteCount;
    const std::uint64_t end = h.pixelOffset > h.paletteAt ? std::min<std::uint64_t>(h.pixelOffset, file.size()) : 0;
    const std::uint64_t room = end > h.paletteAt ? (end - h.paletteAt) / h.paletteEntry : 0;
    if (room < stated) stated = room;
    if (stated == 0) return BmpDamaged();
    for (std::uint64_t i = 0; i < stated; ++i)
      std::memcpy(o + kBmpFileHeader + kBmpV4Header + 4 * i, f + h.paletteAt + i * h.paletteEntry, 3);
  }

  if (h.pixelOffset > file.size()) return BmpDamaged();
  const std::span<const std::uint8_t> data = file.subspan(h.pixelOffset);
  if (rle) {
    std::vector<std::uint8_t> indices(std::size_t(pixelBytes), 0);
    if (!ExpandRle(data, c == kBmpRle4, std::uint32_t(width), std::uint32_t(rows), stride, indices)) return BmpDamaged();
    std::memcpy(o + outOffset, indices.data(), indices.size());
  } else {
    // The last row need not carry its padding.
    const std::uint64_t inStride = (width * b + 31) / 32 * 4;
    const std::uint64_t need = inStride * (rows - 1) + (width * b + 7) / 8;
    if (data.size() < need) return BmpDamaged();
    if (!wide) {
      std::memcpy(o + outOffset, data.data(), std::size_t(std::min<std::uint64_t>(data.size(), pixelBytes)));
    } else {
      for (std::uint64_t y = 0; y < rows; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
          const std::uint8_t* in = data.data() + y * inStride + x * (b / 8);
          const std::uint32_t v = b == 32 ? LoadLE32(in) : LoadLE16(in);
          std::uint8_t* px = o + outOffset + y * stride + 4 * x;
          const int order[4] = {2, 1, 0, 3};  // red, green, blue, alpha to their byte
          for (int i = 0; i < 4; ++i) {
            const std::uint32_t m = h.masks[i];
            if (!m) continue;
            const int count = std::popcount(m);
            const std::uint32_t value = (v & m) >> std::countr_zero(m);
            px[order[i]] = std::uint8_t(count > 8 ? value >> (count - 8) : value * 255 / ((1u << count) - 1));
          }
        }
    }
  }

  int w = 0, hgt = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
      stbi_load_from_memory(out.data(), int(out.size()), &w, &hgt, &channels, 4), stbi_image_free);
  if (!rgba || std::uint64_t(w) != width || std::uint64_t(hgt) != rows) return BmpDamaged();
  PictureRead read = StartPicture(std::uint32_t(width), std::uint32_t(rows));
  if (read.problem != PictureProblem::None) return read;
  std::uint8_t* px = read.picture.pixels.data();
  const stbi_uc* in = rgba.get();
  for (std::uint64_t i = 0; i < width * rows; ++i, px += 4, in += 4) {
    px[0] = in[2];
    px[1] = in[1];
    px[2] = in[0];
    px[3] = in[3];
  }
  return read;
}

}  // namespace qv
