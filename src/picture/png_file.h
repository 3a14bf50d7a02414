// PNG files through libpng: every colour type at 8 or 16 bits (grey, grey and
// alpha, RGB, RGBA, palette with or without transparency; also 1-, 2- and 4-bit
// grey and palettes), interlaced or not.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture_file.h"
#include "platform/buffer.h"

namespace qv {

// Decodes a PNG file held in `file` to import pixels: 16-bit samples are scaled
// to 8 bits, grey is spread to the three colours, a palette's or a colour's
// transparency becomes alpha, and a picture without alpha is opaque. Gamma and
// colour-profile chunks are ignored (the samples are taken as stored). Refusals:
// Damaged (bad signature, chunks or compressed data, cut short), TooLarge (past
// kMaxReadSide or kMaxReadPixelBytes, checked before any pixel is decoded, so a
// small file that claims a huge picture costs nothing). Reads only inside `file`.
// Thread-safe (no shared state).
PictureRead DecodePng(std::span<const std::uint8_t> file);

// An 8-bit RGBA PNG file of `pixels` (4·width·height bytes in import layout), with
// the "up" row filter and one IDAT chunk deflated by libdeflate at its fastest
// level: exported pictures are written by the thousand, and the level changes
// little of their size. Empty on failure (no memory, too few pixels, a side of
// 0). Thread-safe (each thread keeps a compressor of its own).
Buffer EncodePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

}  // namespace qv
