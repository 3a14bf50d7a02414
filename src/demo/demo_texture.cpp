/*
 * Builds a texture leaf by rendering the artwork at each mip level, converting it to stored pixels
 * or DXT blocks, and writing a short or extended header in front. MipLevels and LevelBytes fix the
 * total size before any buffer is taken. The top level is encoded first, because its first word
 * decides the header length. The smaller levels follow in order, each rendered into the same RGBA
 * scratch vector.
 */
#include "demo/demo_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "package/byte_order.h"

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace qv::demo {
namespace {

// A 64×64 level takes 16384 bytes as 32-bit, 2048 as DXT1 and 4096 as DXT5.
std::uint64_t LevelBytes(std::uint8_t format, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t pixels = std::uint64_t(w) * h;
  return format == kFormatRgba ? 4 * pixels : format == kFormatDxt1 ? pixels / 2 : pixels;
}

// Encodes one level of RGBA pixels into `out`.
void EncodeLevel(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h, std::uint8_t format,
                 std::uint8_t* out) {
  if (format == kFormatRgba) {
    // Stored blue, green, red, alpha.
    for (std::uint64_t i = 0, n = std::uint64_t(w) * h; i < n; ++i) {
      // Red and blue swap places; green and alpha stay.
      out[4 * i] = rgba[4 * i + 2];
      out[4 * i + 1] = rgba[4 * i + 1];
      out[4 * i + 2] = rgba[4 * i];
      out[4 * i + 3] = rgba[4 * i + 3];
    }
    return;
  }
  // Levels from MipLevels keep both sides at least 4 pixels, so the h/4 × w/4 tiles cover them
  // exactly.
  const bool alpha = format != kFormatDxt1;
  const std::size_t blockBytes = alpha ? 16 : 8;
  std::uint8_t block[64];
  for (std::uint32_t by = 0; by < h / 4; ++by)
    for (std::uint32_t bx = 0; bx < w / 4; ++bx) {
      for (int row = 0; row < 4; ++row)
        std::memcpy(block + 16 * row, rgba + ((std::size_t(by) * 4 + row) * w + bx * 4) * 4, 16);
      stb_compress_dxt_block(out, block, alpha ? 1 : 0, STB_DXT_NORMAL);
      out += blockBytes;
    }
}

}  // namespace

std::uint32_t MipLevels(const TextureSpec& spec) {
  if (!spec.mipmaps) return 1;
  std::uint32_t levels = 0;
  while (levels < 15 && (std::min(spec.log2Width, spec.log2Height) >= 2 + levels)) ++levels;
  // A shorter side under 4 pixels would count 0 levels, so at least the top level is always kept.
  return std::max<std::uint32_t>(levels, 1);
}

TextureBytes MakeTexture(const TextureSpec& spec, const ArtSpec& art, bool bigEndian) {
  TextureBytes result;
  const std::uint32_t width = 1u << spec.log2Width, height = 1u << spec.log2Height;
  const std::uint32_t levels = MipLevels(spec);
  std::uint64_t data = 0;
  // A 64×64 DXT1 texture with mipmaps needs 2048+512+128+32+8 = 2728 data bytes.
  for (std::uint32_t i = 0; i < levels; ++i)
    data += LevelBytes(spec.format, std::max(width >> i, 1u), std::max(height >> i, 1u));

  // The top level decides whether the short header is safe, so it is encoded first.
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
  std::vector<std::uint8_t> top(LevelBytes(spec.format, width, height));
  RenderArtwork(rgba, width, height, art);
  EncodeLevel(rgba.data(), width, height, spec.format, top.data());
  bool extended = spec.extendedHeader;
  // With the short header, the top level's first word lands at offset 8, where a reader looks for
  // 12. If it reads as 12, the long header is forced.
  if (!extended && top.size() >= 4 && PackageOrder32(bigEndian, LoadLE32(top.data())) == 12) extended = true;

  const std::uint32_t header = extended ? 20 : 8;
  result.bytes = Buffer::TryAllocate(header + data);
  // When allocation fails, length and topLength stay 0.
  if (!result.bytes) return result;
  std::uint8_t* out = result.bytes.data();
  // Levels never exceed 15, so the count fits the high nibble.
  out[0] = std::uint8_t(levels << 4 | 0x1);
  out[1] = spec.format;
  out[2] = std::uint8_t(spec.log2Height << 4 | spec.log2Width);
  const std::uint8_t carried[5] = {0x00, 0x01, 0x01, 0x00, 0x00};
  std::memcpy(out + 3, carried, 5);
  if (extended) {
    StoreLE32(out + 8, PackageOrder32(bigEndian, 12));
    StoreLE32(out + 12, 0x00000001);
    StoreLE32(out + 16, 0x00000000);
  }
  std::memcpy(out + header, top.data(), top.size());
  std::uint8_t* at = out + header + top.size();
  for (std::uint32_t i = 1; i < levels; ++i) {
    const std::uint32_t w = std::max(width >> i, 1u), h = std::max(height >> i, 1u);
    RenderArtwork(rgba, w, h, art);
    EncodeLevel(rgba.data(), w, h, spec.format, at);
    at += LevelBytes(spec.format, w, h);
  }
  // For the 64×64 DXT1 example this gives a length of 2736 and a topLength of 2056.
  result.length = std::uint32_t(header + data);
  result.topLength = std::uint32_t(header + top.size());
  return result;
}

}  // namespace qv::demo
