// BMP files: reading a picture to import, writing exported pictures and the
// converter's input.
//
// Import pixels have the layout of decoded texture pixels: width·height pixels of
// 4 bytes (blue, green, red, alpha), rows from the top down, no gap between rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/buffer.h"

namespace qv {

class FileSystem;
struct Store;

inline constexpr char kFileReadFailedText[] = "文件读取失败！\n ";
inline constexpr char kNotBmpText[] = "目前只支持bmp格式图片的导入，请重新选择图片！\n ";
inline constexpr char kBmpDepthText[] = "仅支持24位色和32位色的bmp图片！\n ";
inline constexpr char kBmpSizeMismatchText[] = "图片大小不相符！\n ";
// A picture whose pixels would not fit a texture (more than 4 GiB of pixels, or a
// side over 32768).
inline constexpr char kPictureTooLargeText[] = "图片尺寸过大！\n ";

// A texture's size nibble says at most 2^15 pixels a side.
inline constexpr std::uint32_t kMaxPictureSide = 32768;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ImportPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Buffer pixels;  // 4·width·height bytes, owned by the caller
};

// Reads a 24- or 32-bit BMP file for import: uncompressed, or 32-bit with bit
// fields (compression 3 or 6) whose masks are whole bytes in any order, as editors
// write files with alpha (usually with a 108- or 124-byte information header); the
// masks are the four words at 54, alpha among them only when the header holds it
// (56 bytes or more) or the compression is 6, and a file without an alpha mask is
// opaque. `expected` (single
// import) is the texture's size, which the picture must have; without it (forced
// and batch import) any size passes. Pixels are read from the offset the file
// states, rows at BMP's stride (padded to 4 bytes), bottom-up files turned top row
// first; 24-bit pixels get alpha 255, 32-bit pixels are taken as they are.
//
// A 32-bit file without bit fields whose fourth bytes are all 0 is opaque (most
// writers leave that byte 0); otherwise they are alpha. Every other BMP kind
// (palette, RLE, 16-bit, bit fields off byte boundaries, OS/2 headers) is read by
// DecodeBmpVariant (picture/bmp_variants.h), its refusals told with
// PictureRefusalText naming the file.
//
// Every refusal shows its message through store.ui() and gives nullopt:
//   kFileReadFailedText   the file cannot be opened or read, its header or pixel
//                         rows are cut short, or it states no pixels (width <= 0,
//                         height 0)
//   kNotBmpText           it does not start with "BM"
//   kBmpSizeMismatchText  with `expected`: width or |height| differs
//   kPictureTooLargeText  4·width·|height| does not fit 32 bits
// Reads only inside the file; sizes are computed in 64 bits.
std::optional<ImportPicture> ReadImportBitmap(Store& store, const std::filesystem::path& path,
                                              std::optional<PictureSize> expected);

// Writes `pixels` (width·height pixels of bits/8 bytes, rows top down, no gap; 24:
// blue, green, red; 32: blue, green, red, alpha) as a BMP file at `path`, created or
// emptied: a 54-byte header (pixels at 54, information header of 40 bytes, negative
// height for top-down rows, 2834 pixels per metre), then the rows, each padded to a
// multiple of 4 bytes. False when `bits` is not 24 or 32, `pixels` is too short,
// or the file cannot be written; nothing is shown.
bool WriteBitmapFile(FileSystem& files, std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height, const std::filesystem::path& path, int bits);

}  // namespace qv
