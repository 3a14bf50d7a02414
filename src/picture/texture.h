// Texture leaves to 32-bit pixels.
//
// A texture leaf is a header, the top level of its pixels and, after it, the lower
// mipmap levels (only the top level is decoded; the rest is carried):
//   byte 0 high nibble: mipmap levels; byte 1: format (1 = 32-bit, 6 = DXT1, any
//   other = DXT5); byte 2: size (width = 1 << low nibble, height = 1 << high nibble);
//   the word at 8, in package byte order, is 12 when a 12-byte extension follows the
//   first 8 bytes (header of 20 bytes), otherwise the header is 8 bytes.
//
// Decoded pixels: width·height pixels of 4 bytes in the order blue, green, red,
// alpha, rows from the top down, no gap between rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/buffer.h"

namespace qv {

struct Store;
struct BlockNode;

enum DecoderMode : int {
  kModeUncompressed = 0,  // format 1
  kModeDxt1Alpha = 1,     // format 6 whose first block has c0 < c1: index 3 of
                          // three-colour blocks is transparent
  kModeDxt1Opaque = 2,    // format 6 otherwise
  kModeDxt5 = 5,          // every other format
};

inline constexpr std::uint8_t kFormatUncompressed = 1;
inline constexpr std::uint8_t kFormatDxt1 = 6;

struct TextureLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t headerLength = 0;  // 8 or 20
  std::uint64_t storedSize = 0;    // header and top level
  int mode = kModeDxt5;            // a DecoderMode
  std::uint8_t format = 0;         // header byte 1
  std::uint32_t levels = 0;        // high nibble of header byte 0

  // The layout of a texture leaf's bytes. Nullopt when the bytes cannot hold the
  // header, or for DXT1 the first four bytes of pixel data that decide the mode.
  // Reads only inside `bytes`.
  static std::optional<TextureLayout> Read(std::span<const std::uint8_t> bytes, bool packageBigEndian);

  // Bytes of the top level (stored size minus header).
  std::uint64_t dataSize() const { return storedSize - headerLength; }
};

// Top-level data bytes of a texture in `mode`: 4·w·h, w·h/2 for DXT1, w·h for DXT5.
std::uint64_t TextureDataSize(std::uint32_t width, std::uint32_t height, int mode);

// Decodes DXT1 (modes 1, 2) or DXT5 (mode 5) data into `out` (4·width·height bytes,
// caller's). Every output byte is written: textures narrower or lower than 4 pixels
// decode the one block row or column that covers them and keep the pixels inside;
// block bytes that such a texture's data does not hold read as zero. Reads only
// inside `source` and writes only inside `out`. False, writing nothing, when `out`
// is too small, `source` holds less than TextureDataSize, or the mode is not a DXT
// mode.
bool DecodeTexture(std::span<std::uint8_t> out, std::span<const std::uint8_t> source,
                   std::uint32_t width, std::uint32_t height, int mode);

enum class DecodeStatus {
  Ok,
  NotATexture,  // the leaf has no texture header
  Truncated,    // the leaf holds fewer bytes than its stored size
  NoMemory,     // the user has been told (AllocBlockBuffer)
};

struct DecodedTexture {
  DecodeStatus status = DecodeStatus::NotATexture;
  TextureLayout layout;
  Buffer pixels;  // 4·width·height bytes, owned by the caller; empty unless Ok
};

// DecodeFrameTexture up to the decoding: the layout checked, the pixel buffer
// taken; on Ok `data` is the leaf's stored pixel data (a view into the
// leaf, valid while its block is loaded) and `pixels` is still to be filled from it
// (FillTexturePixels). The statuses and effects on the leaf are DecodeFrameTexture's.
struct PreparedTexture {
  DecodedTexture texture;
  std::span<const std::uint8_t> data;
};
PreparedTexture PrepareFrameTexture(Store& store, const BlockNode& leaf);

// Fills `pixels` (4·width·height bytes) from a layout's stored data.
void FillTexturePixels(std::span<std::uint8_t> pixels, std::span<const std::uint8_t> data,
                       const TextureLayout& layout);

// Decodes the top level of a texture leaf. The leaf is never changed: its lower
// mipmap levels, read from the block or stored by an import, stay part of it. On
// NotATexture and Truncated nothing is shown: the caller reports the failed frame.
DecodedTexture DecodeFrameTexture(Store& store, const BlockNode& leaf);

}  // namespace qv
