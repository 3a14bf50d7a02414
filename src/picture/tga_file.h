// TGA files: 24- and 32-bit true-colour pictures, uncompressed (type 2) or
// run-length encoded (type 10), with the origin at any corner.
//
// Header (18 bytes, little-endian): 0 id length, 1 colour-map type, 2 image type,
// 3 colour-map start (2), 5 colour-map length (2), 7 colour-map entry bits,
// 8 x origin (2), 10 y origin (2), 12 width (2), 14 height (2), 16 bits per pixel,
// 17 descriptor (bits 0-3 alpha bits, bit 4 right to left, bit 5 top down). Then the
// id, the colour map, and the pixels in blue, green, red (, alpha) order.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture_file.h"
#include "platform/buffer.h"

namespace qv {

// Decodes a TGA file held in `file`. A 32-bit file whose descriptor states no
// alpha bits is opaque. Refusals: Damaged (cut short; a run past the picture's
// end), Unsupported (colour-mapped, grey, or another depth), TooLarge. Reads only
// inside `file`. Thread-safe (no shared state).
PictureRead DecodeTga(std::span<const std::uint8_t> file);

inline constexpr std::size_t kTgaHeaderBytes = 18;

// The header of EncodeTga's file, which the pixels follow as they are. False when
// a side is over 65535.
bool WriteTgaHeader(std::uint8_t* header, std::uint32_t width, std::uint32_t height);

// A 32-bit uncompressed TGA file, top row first, with 8 alpha bits, of `pixels`
// (4·width·height bytes in import layout). Empty on a size over 65535 or too few
// pixels. Thread-safe.
Buffer EncodeTga(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

}  // namespace qv
