// Texture leaves for the demo folder: header, top level and mipmap chain, in the
// 32-bit, DXT1 or DXT5 format, drawn with the demo artwork.
//
// Texture leaf: byte 0 high nibble = mipmap levels, byte 1 format, byte 2 size
// (low nibble log2 width, high nibble log2 height), bytes 3–7 carried; a 12-byte
// extension follows when the word at 8 (package byte order) is 12. Then every
// level from the top down: 4·w·h bytes (32-bit, blue-green-red-alpha), w·h/2
// (DXT1) or w·h (DXT5).
#pragma once

#include <cstdint>

#include "demo/demo_art.h"
#include "platform/buffer.h"

namespace qv::demo {

inline constexpr std::uint8_t kFormatRgba = 1;
inline constexpr std::uint8_t kFormatDxt1 = 6;
inline constexpr std::uint8_t kFormatDxt5 = 5;

struct TextureSpec {
  std::uint8_t log2Width = 6;   // 2 … 12
  std::uint8_t log2Height = 6;  // 2 … 12
  std::uint8_t format = kFormatDxt1;
  bool mipmaps = true;          // every level down to 4 pixels on the shorter side
  bool extendedHeader = false;  // 20-byte header
};

// Levels the texture carries: 1 without mipmaps, else the levels whose shorter
// side is at least 4 pixels (so each is whole DXT blocks), at most 15.
std::uint32_t MipLevels(const TextureSpec& spec);

struct TextureBytes {
  Buffer bytes;              // header and every level, exactly `length` bytes
  std::uint32_t length = 0;  // whole leaf
  std::uint32_t topLength = 0;  // header and top level: the leaf's length once parsed
};

// Draws the artwork of `art` at every level and encodes it. A texture asked for
// with the 8-byte header whose first pixel word would read as 12 gets the 20-byte
// header instead, so that it reads back as it was meant. Empty bytes when no
// memory can be had.
TextureBytes MakeTexture(const TextureSpec& spec, const ArtSpec& art, bool bigEndian);

}  // namespace qv::demo
