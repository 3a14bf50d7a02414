#include "picture/texture.h"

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

// The four colours of a block as pixels (blue, green, red, alpha in memory order),
// all with `alpha`. With `threeColourAllowed` (DXT1) a block whose c0 < c1 has the
// mean as C2 and black as C3; with `transparentIndex3` index 3 of a block whose
// c0 <= c1 has alpha 0.
inline void ColourTable(const std::uint8_t* block, bool threeColourAllowed, unsigned alpha,
                        bool transparentIndex3, std::uint32_t table[4]) {
  const unsigned c0 = LoadLE16(block), c1 = LoadLE16(block + 2);
  const unsigned r0 = kExpand5[c0 >> 11], g0 = kExpand6[(c0 >> 5) & 63], b0 = kExpand5[c0 & 31];
  const unsigned r1 = kExpand5[c1 >> 11], g1 = kExpand6[(c1 >> 5) & 63], b1 = kExpand5[c1 & 31];
  table[0] = Pack(b0, g0, r0, alpha);
  table[1] = Pack(b1, g1, r1, alpha);
  unsigned alpha3 = (transparentIndex3 && c0 <= c1) ? 0 : alpha;
  if (threeColourAllowed && c0 < c1) {
    table[2] = Pack((b0 + b1) / 2, (g0 + g1) / 2, (r0 + r1) / 2, alpha);
    table[3] = Pack(0, 0, 0, alpha3);
  } else {
    table[2] = Pack((2 * b0 + b1 + 1) / 3, (2 * g0 + g1 + 1) / 3, (2 * r0 + r1 + 1) / 3, alpha);
    table[3] = Pack((b0 + 2 * b1 + 1) / 3, (g0 + 2 * g1 + 1) / 3, (r0 + 2 * r1 + 1) / 3, alpha3);
  }
}

// The eight alpha values of a DXT5 block, already in the alpha byte's position.
inline void AlphaTable(const std::uint8_t* block, std::uint32_t table[8]) {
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

// One block into 16 pixels, row by row.
template <int Mode>
inline void DecodeBlock(const std::uint8_t* block, std::uint32_t px[16]) {
  if constexpr (Mode == kModeDxt5) {
    std::uint32_t alpha[8], colour[4];
    AlphaTable(block, alpha);
    ColourTable(block + 8, false, 0, false, colour);
    std::uint64_t abits = std::uint64_t(block[2]) | std::uint64_t(block[3]) << 8 |
                          std::uint64_t(block[4]) << 16 | std::uint64_t(block[5]) << 24 |
                          std::uint64_t(block[6]) << 32 | std::uint64_t(block[7]) << 40;
    std::uint32_t cbits = LoadLE32(block + 12);
    for (int p = 0; p < 16; ++p, abits >>= 3, cbits >>= 2) px[p] = colour[cbits & 3] | alpha[abits & 7];
  } else {
    std::uint32_t colour[4];
    ColourTable(block, true, 255, Mode == kModeDxt1Alpha, colour);
    std::uint32_t cbits = LoadLE32(block + 4);
    for (int p = 0; p < 16; ++p, cbits >>= 2) px[p] = colour[cbits & 3];
  }
}

template <int Mode>
void DecodeBlocks(std::uint8_t* out, std::span<const std::uint8_t> source, std::uint32_t width,
                  std::uint32_t height) {
  constexpr std::size_t kBlockBytes = Mode == kModeDxt5 ? 16 : 8;
  const std::uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
  const std::size_t rowBytes = std::size_t(width) * 4;
  const std::uint8_t* src = source.data();
  std::size_t offset = 0;
  for (std::uint32_t by = 0; by < blocksY; ++by) {
    std::uint8_t* rowOut = out + std::size_t(by) * 4 * rowBytes;
    const std::uint32_t rows = height - by * 4 < 4 ? height - by * 4 : 4;
    for (std::uint32_t bx = 0; bx < blocksX; ++bx, offset += kBlockBytes) {
      const std::uint8_t* block;
      std::uint8_t padded[kBlockBytes];
      if (offset + kBlockBytes <= source.size()) {
        block = src + offset;
      } else {
        // Only a texture under 4 pixels wide or high gets here: its data is shorter
        // than the one block that covers it.
        std::memset(padded, 0, kBlockBytes);
        if (offset < source.size()) std::memcpy(padded, src + offset, source.size() - offset);
        block = padded;
      }
      std::uint32_t px[16];
      DecodeBlock<Mode>(block, px);
      std::uint8_t* at = rowOut + std::size_t(bx) * 16;
      const std::uint32_t cols = width - bx * 4 < 4 ? width - bx * 4 : 4;
      if (rows == 4 && cols == 4) {
        for (int r = 0; r < 4; ++r) std::memcpy(at + r * rowBytes, px + 4 * r, 16);
      } else {
        for (std::uint32_t r = 0; r < rows; ++r) std::memcpy(at + r * rowBytes, px + 4 * r, 4 * cols);
      }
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

DecodedTexture DecodeFrameTexture(Store& store, BlockNode& leaf) {
  DecodedTexture result;
  auto bytes = leaf.content();
  auto layout = TextureLayout::Read(bytes, store.packageBigEndian);
  if (!layout) return result;
  result.layout = *layout;
  if (bytes.size() < layout->storedSize) {
    result.status = DecodeStatus::Truncated;
    return result;
  }
  // A mipmap chain stored by an import counts until here; what is written back
  // from now on is the header and the top level.
  leaf.length = std::uint32_t(layout->storedSize);
  const std::uint64_t outSize = 4 * std::uint64_t(layout->width) * layout->height;
  result.pixels = AllocBlockBuffer(store.ui(), outSize);
  if (!result.pixels) {
    result.status = DecodeStatus::NoMemory;
    return result;
  }
  auto data = bytes.subspan(layout->headerLength, std::size_t(layout->dataSize()));
  if (layout->mode == kModeUncompressed) {
    // Format 1 is already blue, green, red, alpha, top row first.
    std::memcpy(result.pixels.data(), data.data(), data.size());
  } else {
    DecodeTexture(result.pixels.span(), data, layout->width, layout->height, layout->mode);
  }
  result.status = DecodeStatus::Ok;
  return result;
}

}  // namespace qv
