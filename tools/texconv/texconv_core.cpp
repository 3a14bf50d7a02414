/*
 * Decodes an uncompressed BMP into top-down RGBA pixels, then BuildDds writes a DDS header and
 * compresses the image and each successively halved copy into DXT1 or DXT5 blocks, largest level
 * first. DecodeBmp checks every header field against the file length before it reads any pixel.
 * HalveImage makes each level from the one before it. CompressLevel appends one level's blocks to
 * the shared output vector, so the levels must be compressed in order. Blocks are compressed with
 * stb_dxt, except DXT1 blocks that hold transparent pixels, which go to libsquish.
 */
#include "texconv_core.h"

#include <stb_dxt.h>
#include <squish.h>

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// These are little-endian readers and a writer, the byte order BMP and DDS use for their fields;
// callers must make sure the bytes exist.
std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// This is the 14-byte BMP file header followed by the 40-byte info header, the smallest one
// accepted.
constexpr std::size_t kBmpHeaderSize = 54;
// The tool's textures keep 4·w·h bytes in 32-bit lengths; nothing larger can be imported.
constexpr std::uint64_t kMaxPixelBytes = 0xFFFFFFFFu;

}  // namespace

bool DecodeBmp(std::span<const std::uint8_t> file, RgbaImage& image, std::string& error) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
    error = "not a BMP file";
    return false;
  }
  if (file.size() < kBmpHeaderSize) {
    error = "BMP header cut short";
    return false;
  }
  const std::uint8_t* h = file.data();
  // The fields sit at fixed offsets: the pixel offset at 10, then the info size, width, height,
  // bit count and compression at 14, 18, 22, 28 and 30.
  std::uint32_t pixelOffset = Le32(h + 10);
  std::uint32_t infoSize = Le32(h + 14);
  std::int32_t width = std::int32_t(Le32(h + 18));
  std::int32_t height = std::int32_t(Le32(h + 22));
  std::uint32_t bits = Le16(h + 28);
  std::uint32_t compression = Le32(h + 30);
  if (infoSize < 40) {
    error = "unsupported BMP header";
    return false;
  }
  if ((bits != 24 && bits != 32) || compression != 0) {
    error = "only uncompressed 24- and 32-bit BMP files are supported";
    return false;
  }
  // A negative height marks rows stored top-down, and its magnitude is the row count. It is
  // widened to 64 bits first, so negating INT32_MIN cannot overflow.
  std::int64_t rows64 = height < 0 ? -std::int64_t(height) : std::int64_t(height);
  if (width <= 0 || rows64 == 0) {
    error = "BMP without pixels";
    return false;
  }
  std::uint64_t w = std::uint64_t(width), rows = std::uint64_t(rows64);
  // The product is taken in 64 bits, so it cannot wrap. For example, 40000 × 30000 needs 4.8e9
  // bytes and is refused.
  if (4 * w * rows > kMaxPixelBytes) {
    error = "picture too large";
    return false;
  }
  std::uint64_t bytesPerPixel = bits / 8;
  std::uint64_t rowBytes = w * bytesPerPixel;
  // Each row is padded to a multiple of 4 bytes. For example, a 3-pixel 24-bit row holds 9 bytes
  // and has a stride of 12.
  std::uint64_t stride = (rowBytes + 3) / 4 * 4;
  // pixelOffset is compared with the size first, so the subtraction cannot wrap. The last row
  // needs only rowBytes rather than a full stride, so a file missing its final padding still
  // decodes.
  if (pixelOffset < kBmpHeaderSize || pixelOffset > file.size() ||
      (rows - 1) * stride + rowBytes > file.size() - pixelOffset) {
    error = "BMP pixel data cut short";
    return false;
  }
  image.width = std::uint32_t(w);
  image.height = std::uint32_t(rows);
  image.pixels.resize(std::size_t(w * rows * 4));
  bool bottomUp = height > 0;
  for (std::uint64_t y = 0; y < rows; ++y) {
    std::uint64_t fileRow = bottomUp ? rows - 1 - y : y;
    const std::uint8_t* src = h + pixelOffset + fileRow * stride;
    std::uint8_t* dst = image.pixels.data() + y * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, src += bytesPerPixel, dst += 4) {
      // BMP stores each pixel as blue, green, red and then alpha, so the bytes are swapped into
      // RGBA order here.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = bytesPerPixel == 4 ? src[3] : 255;
    }
  }
  return true;
}

RgbaImage HalveImage(const RgbaImage& image) {
  RgbaImage out;
  out.width = std::max<std::uint32_t>(1, image.width / 2);
  out.height = std::max<std::uint32_t>(1, image.height / 2);
  out.pixels.resize(std::size_t(out.width) * out.height * 4);
  const std::size_t stride = std::size_t(image.width) * 4;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // For odd sizes, the second row or column is clamped to the last one. A 3-wide image halves to
    // 1 pixel that averages columns 0 and 1, and column 2 is dropped. The +2 rounds to nearest:
    // for 10, 11, 11, 11 the result is 45 / 4 = 11.
    std::uint32_t y0 = std::min(2 * y, image.height - 1), y1 = std::min(2 * y + 1, image.height - 1);
    const std::uint8_t* r0 = image.pixels.data() + y0 * stride;
    const std::uint8_t* r1 = image.pixels.data() + y1 * stride;
    std::uint8_t* dst = out.pixels.data() + std::size_t(y) * out.width * 4;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::size_t x0 = std::size_t(std::min(2 * x, image.width - 1)) * 4;
      std::size_t x1 = std::size_t(std::min(2 * x + 1, image.width - 1)) * 4;
      for (int c = 0; c < 4; ++c)
        dst[4 * x + c] = std::uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
    }
  }
  return out;
}

std::size_t DxtLevelSize(std::uint32_t width, std::uint32_t height, DxtFormat format) {
  // Sizes round up to whole blocks. For example, 5 × 3 pixels is 2 × 1 blocks, which is 16 bytes
  // in DXT1.
  std::size_t bx = std::max<std::size_t>(1, (std::size_t(width) + 3) / 4);
  std::size_t by = std::max<std::size_t>(1, (std::size_t(height) + 3) / 4);
  return bx * by * (format == DxtFormat::Dxt1 ? 8 : 16);
}

void CompressLevel(const RgbaImage& image, DxtFormat format, std::vector<std::uint8_t>& out) {
  const std::size_t blockBytes = format == DxtFormat::Dxt1 ? 8 : 16;
  // Blocks go after the current end of out, so the header and earlier levels stay in place. The
  // resize may move the buffer, so dst is taken from out.data() again for each block.
  const std::uint32_t bw = std::max<std::uint32_t>(1, (image.width + 3) / 4);
  const std::uint32_t bh = std::max<std::uint32_t>(1, (image.height + 3) / 4);
  std::size_t at = out.size();
  out.resize(at + std::size_t(bw) * bh * blockBytes);
  std::uint8_t block[64];
  for (std::uint32_t by = 0; by < bh; ++by) {
    for (std::uint32_t bx = 0; bx < bw; ++bx) {
      bool transparent = false;
      for (std::uint32_t py = 0; py < 4; ++py) {
        std::uint32_t y = std::min(by * 4 + py, image.height - 1);
        for (std::uint32_t px = 0; px < 4; ++px) {
          std::uint32_t x = std::min(bx * 4 + px, image.width - 1);
          const std::uint8_t* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
          std::memcpy(block + (py * 4 + px) * 4, p, 4);
          // A single pixel with alpha below 128 sends the whole DXT1 block to libsquish.
          transparent |= p[3] < 128;
        }
      }
      std::uint8_t* dst = out.data() + at;
      if (format == DxtFormat::Dxt5) {
        // Passing 1 as stb's third argument also encodes the alpha half of a DXT5 block; passing 0
        // encodes only colour.
        stb_compress_dxt_block(dst, block, 1, STB_DXT_HIGHQUAL);
      } else if (transparent) {
        // stb_dxt has no punch-through alpha; libsquish makes three-colour blocks
        // whose index 3 is transparent.
        squish::Compress(block, dst, squish::kDxt1 | squish::kColourClusterFit);
      } else {
        stb_compress_dxt_block(dst, block, 0, STB_DXT_HIGHQUAL);
      }
      at += blockBytes;
    }
  }
}

std::vector<std::uint8_t> BuildDds(const RgbaImage& image, DxtFormat format) {
  std::uint32_t levels = 1;
  // Levels are counted by halving until both sides reach 1. For example, 8 × 2 goes to 4 × 1, then
  // 2 × 1, then 1 × 1, which makes four levels.
  for (std::uint32_t w = image.width, h = image.height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
    ++levels;
  std::size_t total = kDdsHeaderSize;
  for (std::uint32_t i = 0, w = image.width, h = image.height; i < levels;
       ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
    total += DxtLevelSize(w, h, format);

  std::vector<std::uint8_t> out(kDdsHeaderSize, 0);
  // Reserving the full size up front means the later appends in CompressLevel do not reallocate.
  out.reserve(total);
  std::uint8_t* d = out.data();
  std::memcpy(d, "DDS ", 4);
  Put32(d + 4, 124);
  // caps, height, width, pixel format, mipmap count, linear size
  Put32(d + 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
  Put32(d + 12, image.height);
  Put32(d + 16, image.width);
  // The linear-size field holds the number of compressed bytes in the top level only.
  Put32(d + 20, std::uint32_t(DxtLevelSize(image.width, image.height, format)));
  Put32(d + 28, levels);
  Put32(d + 76, 32);   // pixel format size
  Put32(d + 80, 0x4);  // four-character code present
  std::memcpy(d + 84, format == DxtFormat::Dxt1 ? "DXT1" : "DXT5", 4);
  Put32(d + 108, 0x1000 | 0x8 | 0x400000);  // texture, complex, mipmap

  CompressLevel(image, format, out);
  RgbaImage level;
  const RgbaImage* current = &image;
  // Each level is halved from the previous level, not from the original image. HalveImage reads
  // all of *current before the assignment replaces level, even when current points at level.
  for (std::uint32_t i = 1; i < levels; ++i) {
    level = HalveImage(*current);
    CompressLevel(level, format, out);
    current = &level;
  }
  return out;
}

}  // namespace qv
