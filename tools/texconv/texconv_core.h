// The texture converter's work, apart from its command line: reading a BMP file,
// building the mipmap chain and compressing it to DXT1 or DXT5 in a DDS image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv {

// A picture of width·height pixels, 4 bytes each in the order red, green, blue,
// alpha, rows from the top down.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

enum class DxtFormat { Dxt1, Dxt5 };

inline constexpr std::size_t kDdsHeaderSize = 128;  // "DDS " and the 124-byte header

// Reads an uncompressed 24- or 32-bit BMP image (either row order, pixels at the
// offset the file states, rows padded to 4 bytes). 24-bit pixels get alpha 255.
// False with a reason in `error` for anything else or for a file cut short.
bool DecodeBmp(std::span<const std::uint8_t> file, RgbaImage& image, std::string& error);

// The next smaller mipmap level: half the size (at least 1), each pixel the mean of
// the 2 × 2 (or 2 × 1) pixels it covers, rounded to nearest.
RgbaImage HalveImage(const RgbaImage& image);

// Bytes of one level in whole 4 × 4 blocks.
std::size_t DxtLevelSize(std::uint32_t width, std::uint32_t height, DxtFormat format);

// Compresses one level and appends it to `out`. Edge blocks of sizes that are not
// multiples of 4 repeat the last row and column. DXT1 blocks that hold pixels with
// alpha below 128 keep them transparent (three-colour blocks); all other DXT1
// blocks are opaque.
void CompressLevel(const RgbaImage& image, DxtFormat format, std::vector<std::uint8_t>& out);

// The whole DDS file: header, then every level from `image` down to 1 × 1.
std::vector<std::uint8_t> BuildDds(const RgbaImage& image, DxtFormat format);

}  // namespace qv
