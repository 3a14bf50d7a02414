// DDS files: DXT1, DXT5 and uncompressed 32-bit BGRA textures with their mipmap
// levels, under the legacy header or the DX10 header (BC1/BC3 UNORM, B8G8R8A8).
//
// File (little-endian): "DDS ", a 124-byte header (4 size 124, 8 flags, 12 height,
// 16 width, 20 pitch or linear size, 28 mipmap count, 76 pixel format of 32
// bytes: 80 flags, 84 four-character code, 88 bit count, 92..107 red, green, blue
// and alpha masks; 108 caps), for the code "DX10" a 20-byte header at 128 (128
// DXGI format), then every level from the top down. A DXT level of w × h holds
// max(1, ⌈w/4⌉)·max(1, ⌈h/4⌉) blocks of 8 (DXT1) or 16 (DXT5) bytes; a BGRA level
// 4·w·h bytes; each level halves both sides, down to 1.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "picture/picture_file.h"
#include "platform/buffer.h"

namespace qv {

inline constexpr std::uint64_t kDdsHeaderSize = 128;  // "DDS " and the 124-byte header

// Dxt1, Dxt5 and Bgra32 are the textures' own formats (written by EncodeDds, taken
// as they are when they match a texture); the others are only read, decoded to
// pixels: DXT3 (BC2), BC4 (one channel, read as grey), BC5 (red and green),
// 32-bit RGBA byte order, 24-bit BGR, 8-bit luminance, 8-bit luminance with alpha,
// BC7 (DX10 header, plain or sRGB; the stored values are kept).
enum class DdsFormat { Dxt1, Dxt5, Bgra32, Dxt3, Bc4, Bc5, Rgba32, Bgr24, Luminance8, LuminanceAlpha8, Bc7 };

struct DdsImage {
  DdsFormat format = DdsFormat::Dxt1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool alpha = true;  // Bgra32: the file has an alpha mask (else it is opaque)
  // The levels the header states, top first, each a view into the file's bytes.
  std::vector<std::span<const std::uint8_t>> levels;
};

struct DdsParse {
  PictureRead refusal;  // problem None when `image` is valid
  DdsImage image;
};

// Bytes of one level of `format` at width × height (64-bit).
std::uint64_t DdsLevelSize(DdsFormat format, std::uint32_t width, std::uint32_t height);

// Reads the header of a DDS file in `file` and finds its levels. The mipmap count
// is used when the flags or the caps say the file has mipmaps (at most 16).
// Refusals: Damaged (cut short, a wrong header size, levels that run past the
// end), Unsupported (any other pixel format, volume textures, cube maps, arrays),
// TooLarge (a side over 32768). Reads only inside `file`; the levels stay valid
// while `file` does. Thread-safe.
DdsParse ParseDds(std::span<const std::uint8_t> file);

// The top level of a DDS file as import pixels (DXT1 with one-bit alpha, DXT5,
// BGRA as it is; DXT3 through libsquish; BC4 and BC5 blocks through the DXT5
// alpha decoder, whose blocks they are; BC7 through bc7_block.h). Refusals of
// ParseDds (other formats are Unsupported), and TooLarge past the readers' limit.
PictureRead DecodeDds(std::span<const std::uint8_t> file);

// A DDS file (legacy header) of `format` at width × height holding `levels` mipmap
// levels whose bytes follow each other in `data` (exactly as DdsLevelSize counts
// them, for BGRA with alpha). Empty when `data` is too short, a size is 0, or
// `format` is not one of Dxt1, Dxt5, Bgra32.
Buffer EncodeDds(DdsFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                 std::span<const std::uint8_t> data);

}  // namespace qv
