// Builds BMP files field by field for the picture and converter tests.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::test {

struct BmpSpec {
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows stored top-down
  std::uint16_t bits = 32;
  std::uint32_t compression = 0;
  std::uint32_t pixelOffset = 54;  // larger values leave a gap (as editors' longer headers do)
  std::uint32_t infoSize = 40;
};

// `bgra` holds width·|height| pixels of 4 bytes (blue, green, red, alpha), top row
// first; 24-bit files drop the alpha byte; 16- and 8-bit files, or too few pixels,
// give zero rows. Rows
// are padded to a multiple of 4 bytes.
inline std::vector<std::uint8_t> MakeBmp(const BmpSpec& s, const std::vector<std::uint8_t>& bgra) {
  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  std::uint32_t rows = std::uint32_t(s.height < 0 ? -std::int64_t(s.height) : s.height);
  std::uint32_t w = std::uint32_t(s.width > 0 ? s.width : 0);
  std::uint32_t bpp = s.bits / 8u;
  std::uint32_t rowBytes = (w * s.bits + 7) / 8;
  std::uint32_t stride = (rowBytes + 3) / 4 * 4;
  std::vector<std::uint8_t> b(s.pixelOffset + std::size_t(stride) * rows, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, std::uint32_t(b.size()));
  put32(b, 10, s.pixelOffset);
  put32(b, 14, s.infoSize);
  put32(b, 18, std::uint32_t(s.width));
  put32(b, 22, std::uint32_t(s.height));
  b[26] = 1;
  b[28] = std::uint8_t(s.bits);
  b[29] = std::uint8_t(s.bits >> 8);
  put32(b, 30, s.compression);
  put32(b, 34, stride * rows);
  bool fill = (s.bits == 24 || s.bits == 32) && bgra.size() >= std::size_t(w) * rows * 4;
  for (std::uint32_t y = 0; fill && y < rows; ++y) {
    std::uint32_t fileRow = s.height > 0 ? rows - 1 - y : y;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = bgra.data() + (std::size_t(y) * w + x) * 4;
      std::uint8_t* d = b.data() + s.pixelOffset + std::size_t(fileRow) * stride + x * bpp;
      for (std::uint32_t c = 0; c < bpp; ++c) d[c] = p[c];
    }
  }
  return b;
}

// Overwrites a little-endian 32-bit header field.
inline void SetBmpWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// A picture with smooth gradients and some detail, as BGRA top-down pixels.
inline std::vector<std::uint8_t> TestPicture(std::uint32_t w, std::uint32_t h, bool withAlpha = false) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      p[0] = std::uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = std::uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = std::uint8_t(((x / 8 + y / 8) & 1) ? 200 : 60);
      p[3] = withAlpha ? std::uint8_t(((x * 7 + y * 3) / 16) % 2 ? 255 : 0) : 255;
    }
  return px;
}

}  // namespace qv::test
