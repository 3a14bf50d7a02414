#include "picture/texture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "block/block_tree.h"
#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"

namespace qv {

namespace {

// Channel expansion by floor(255·v/31) and floor(255·v/63): a 5-bit 4 becomes 32,
// not the 33 that bit replication gives; the game's own pictures are judged by this.
constexpr std::array<std::uint8_t, 32> MakeExpand5() {
  std::array<std::uint8_t, 32> t{};
  for (unsigned v = 0; v < 32; ++v) t[v] = std::uint8_t(255 * v / 31);
  return t;
}
constexpr std::array<std::uint8_t, 64> MakeExpand6() {
  std::array<std::uint8_t, 64> t{};
  for (unsigned v = 0; v < 64; ++v) t[v] = std::uint8_t(255 * v / 63);
  return t;
}
constexpr auto kExpand5 = MakeExpand5();
constexpr auto kExpand6 = MakeExpand6();

inline std::uint32_t Pack(unsigned b, unsigned g, unsigned r, unsigned a) {
  return b | (g << 8) | (r << 16) | (a << 24);
}

#define QV_INLINE inline __attribute__((always_inline))

// The four colours of a block as pixels (blue, green, red, alpha in memory order),
// all with alpha `Alpha`. DXT1 blocks whose c0 < c1 have the mean as C2 and black
// as C3; with `TransparentIndex3` index 3 of a block whose c0 <= c1 has alpha 0.
template <bool Dxt1, bool TransparentIndex3, unsigned Alpha>
QV_INLINE void ColourTable(const std::uint8_t* block, std::uint32_t table[4]) {
  const unsigned c0 = LoadLE16(block), c1 = LoadLE16(block + 2);
  const unsigned r0 = kExpand5[c0 >> 11], g0 = kExpand6[(c0 >> 5) & 63], b0 = kExpand5[c0 & 31];
  const unsigned r1 = kExpand5[c1 >> 11], g1 = kExpand6[(c1 >> 5) & 63], b1 = kExpand5[c1 & 31];
  table[0] = Pack(b0, g0, r0, Alpha);
  table[1] = Pack(b1, g1, r1, Alpha);
  const unsigned alpha3 = (TransparentIndex3 && c0 <= c1) ? 0 : Alpha;
  if (Dxt1 && c0 < c1) {
    table[2] = Pack((b0 + b1) / 2, (g0 + g1) / 2, (r0 + r1) / 2, Alpha);
    table[3] = Pack(0, 0, 0, alpha3);
  } else {
    table[2] = Pack((2 * b0 + b1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * r0 + r1 + 1) / 3, Alpha);
    table[3] = Pack((b0 + 2 * b1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (r0 + 2 * r1 + 1) / 3, alpha3);
  }
}

// The eight alpha values of a DXT5 block, already in the alpha byte's position.
QV_INLINE void AlphaTable(const std::uint8_t* block, std::uint32_t table[8]) {
  const unsigned a0 = block[0], a1 = block[1];
  table[0] = a0 << 24;
  table[1] = a1 << 24;
  if (a0 > a1) {
    for (unsigned i = 1; i < 7; ++i) table[i + 1] = (((7 - i) * a0 + i * a1 + 3) / 7) << 24;
  } else {
    for (unsigned i = 1; i < 5; ++i) table[i + 1] = (((5 - i) * a0 + i * a1 + 2) / 5) << 24;
    table[6] = 0;
    table[7] = 255u << 24;
  }
}

// One block into 4 rows of 4 pixels at `out`, rows `rowBytes` apart.
template <int Mode>
QV_INLINE void DecodeBlock(const std::uint8_t* block, std::uint8_t* out, std::size_t rowBytes) {
  std::uint32_t row[4];
  if constexpr (Mode == kModeDxt5) {
    std::uint32_t alpha[8], colour[4];
    AlphaTable(block, alpha);
    ColourTable<false, false, 0>(block + 8, colour);
    // 48 bits of alpha indices, 12 per row; 8 bits of colour indices per row.
    std::uint64_t abits = std::uint64_t(LoadLE16(block + 2)) | std::uint64_t(LoadLE32(block + 4)) << 16;
    for (int r = 0; r < 4; ++r, out += rowBytes, abits >>= 12) {
      const unsigned cbits = block[12 + r];
      const unsigned a = unsigned(abits);
      row[0] = colour[cbits & 3] | alpha[a & 7];
      row[1] = colour[(cbits >> 2) & 3] | alpha[(a >> 3) & 7];
      row[2] = colour[(cbits >> 4) & 3] | alpha[(a >> 6) & 7];
      row[3] = colour[cbits >> 6] | alpha[(a >> 9) & 7];
      std::memcpy(out, row, 16);
    }
  } else {
    std::uint32_t colour[4];
    ColourTable<true, Mode == kModeDxt1Alpha, 255>(block, colour);
    for (int r = 0; r < 4; ++r, out += rowBytes) {
      unsigned cbits = block[4 + r];
      row[0] = colour[cbits & 3];
      row[1] = colour[(cbits >> 2) & 3];
      row[2] = colour[(cbits >> 4) & 3];
      row[3] = colour[cbits >> 6];
      std::memcpy(out, row, 16);
    }
  }
}

template <int Mode>
void DecodeBlocks(std::uint8_t* out, std::span<const std::uint8_t> source, std::uint32_t width,
                  std::uint32_t height) {
  constexpr std::size_t kBlockBytes = Mode == kModeDxt5 ? 16 : 8;
  const std::uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
  const std::size_t rowBytes = std::size_t(width) * 4;
  const bool whole = width % 4 == 0 && height % 4 == 0 &&
                     source.size() / kBlockBytes >= std::uint64_t(blocksX) * blocksY;
  if (whole) {
    const std::uint8_t* block = source.data();
    for (std::uint32_t by = 0; by < blocksY; ++by) {
      std::uint8_t* rowOut = out + std::size_t(by) * 4 * rowBytes;
      for (std::uint32_t bx = 0; bx < blocksX; ++bx, block += kBlockBytes)
        DecodeBlock<Mode>(block, rowOut + 16 * std::size_t(bx), rowBytes);
    }
    return;
  }
  // Textures under 4 pixels wide or high: each block goes through a 4 × 4 scratch
  // picture and only the pixels inside are kept; block bytes past the data read as
  // zero.
  std::size_t offset = 0;
  for (std::uint32_t by = 0; by < blocksY; ++by) {
    const std::uint32_t rows = height - by * 4 < 4 ? height - by * 4 : 4;
    for (std::uint32_t bx = 0; bx < blocksX; ++bx, offset += kBlockBytes) {
      std::uint8_t padded[kBlockBytes] = {};
      if (offset < source.size())
        std::memcpy(padded, source.data() + offset, std::min(kBlockBytes, source.size() - offset));
      std::uint8_t px[64];
      DecodeBlock<Mode>(padded, px, 16);
      const std::uint32_t cols = width - bx * 4 < 4 ? width - bx * 4 : 4;
      std::uint8_t* at = out + (std::size_t(by) * 4 * width + std::size_t(bx) * 4) * 4;
      for (std::uint32_t r = 0; r < rows; ++r) std::memcpy(at + r * rowBytes, px + 16 * r, 4 * cols);
    }
  }
}

}  // namespace

std::uint64_t TextureDataSize(std::uint32_t width, std::uint32_t height, int mode) {
  std::uint64_t pixels = std::uint64_t(width) * height;
  switch (mode) {
    case kModeUncompressed:
      return 4 * pixels;
    case kModeDxt1Alpha:
    case kModeDxt1Opaque:
      return pixels / 2;
    default:
      return pixels;
  }
}

std::optional<TextureLayout> TextureLayout::Read(std::span<const std::uint8_t> bytes,
                                                 bool packageBigEndian) {
  if (bytes.size() < 8) return std::nullopt;
  TextureLayout t;
  t.levels = bytes[0] >> 4;
  t.format = bytes[1];
  t.width = 1u << (bytes[2] & 15);
  t.height = 1u << (bytes[2] >> 4);
  t.headerLength = 8;
  if (bytes.size() >= 12 && PackageOrder32(packageBigEndian, LoadLE32(bytes.data() + 8)) == 12)
    t.headerLength = 20;
  if (t.format == kFormatUncompressed) {
    t.mode = kModeUncompressed;
  } else if (t.format == kFormatDxt1) {
    // Decided once per texture, from its first block only.
    if (bytes.size() < t.headerLength + 4) return std::nullopt;
    unsigned c0 = LoadLE16(bytes.data() + t.headerLength);
    unsigned c1 = LoadLE16(bytes.data() + t.headerLength + 2);
    t.mode = c0 < c1 ? kModeDxt1Alpha : kModeDxt1Opaque;
  } else {
    t.mode = kModeDxt5;
  }
  if (bytes.size() < t.headerLength) return std::nullopt;
  t.storedSize = t.headerLength + TextureDataSize(t.width, t.height, t.mode);
  return t;
}

bool DecodeTexture(std::span<std::uint8_t> out, std::span<const std::uint8_t> source,
                   std::uint32_t width, std::uint32_t height, int mode) {
  if (out.size() / 4 < std::uint64_t(width) * height) return false;
  if (source.size() < TextureDataSize(width, height, mode)) return false;
  if (width == 0 || height == 0) return mode == kModeDxt1Alpha || mode == kModeDxt1Opaque || mode == kModeDxt5;
  switch (mode) {
    case kModeDxt1Alpha:
      DecodeBlocks<kModeDxt1Alpha>(out.data(), source, width, height);
      return true;
    case kModeDxt1Opaque:
      DecodeBlocks<kModeDxt1Opaque>(out.data(), source, width, height);
      return true;
    case kModeDxt5:
      DecodeBlocks<kModeDxt5>(out.data(), source, width, height);
      return true;
    default:
      return false;
  }
}

PreparedTexture PrepareFrameTexture(Store& store, const BlockNode& leaf) {
  PreparedTexture prepared;
  DecodedTexture& result = prepared.texture;
  auto bytes = leaf.content();
  auto layout = TextureLayout::Read(bytes, store.packageBigEndian);
  if (!layout) return prepared;
  result.layout = *layout;
  if (bytes.size() < layout->storedSize) {
    result.status = DecodeStatus::Truncated;
    return prepared;
  }
  // Only the top level is decoded; the lower mipmap levels after it stay part of
  // the leaf, since the game reads every level its header announces.
  const std::uint64_t outSize = 4 * std::uint64_t(layout->width) * layout->height;
  result.pixels = AllocBlockBuffer(store.ui(), outSize);
  if (!result.pixels) {
    result.status = DecodeStatus::NoMemory;
    return prepared;
  }
  prepared.data = bytes.subspan(layout->headerLength, std::size_t(layout->dataSize()));
  result.status = DecodeStatus::Ok;
  return prepared;
}

void FillTexturePixels(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> data,
                       const TextureLayout& layout) {
  if (layout.mode == kModeUncompressed) {
    // Format 1 is already blue, green, red, alpha, top row first.
    std::memcpy(pixels.data(), data.data(), data.size());
  } else {
    DecodeTexture(pixels, data, layout.width, layout.height, layout.mode);
  }
}

DecodedTexture DecodeFrameTexture(Store& store, const BlockNode& leaf) {
  PreparedTexture prepared = PrepareFrameTexture(store, leaf);
  DecodedTexture& result = prepared.texture;
  if (result.status == DecodeStatus::Ok) FillTexturePixels(result.pixels.span(), prepared.data, result.layout);
  return std::move(result);
}

}  // namespace qv
