#include "picture/tga_file.h"

#include <cstring>

#include "package/byte_order.h"

namespace qv {

namespace {

constexpr std::size_t kTgaHeaderSize = 18;
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeTrueColourRle = 10;
constexpr std::uint8_t kTopDown = 0x20;
constexpr std::uint8_t kRightToLeft = 0x10;

const char* DepthWords(unsigned bits) {
  switch (bits) {
    case 8: return "8位色的tga图片";
    case 15: return "15位色的tga图片";
    case 16: return "16位色的tga图片";
    default: return "tga图片";
  }
}

}  // namespace

PictureRead DecodeTga(std::span<const std::uint8_t> file) {
  constexpr const char* kSupported = "24位色和32位色的tga图片（未压缩或RLE压缩）";
  if (file.size() < kTgaHeaderSize) return PictureRead::Refused(PictureProblem::Damaged);
  const std::uint8_t* h = file.data();
  const std::uint8_t type = h[2];
  const unsigned bits = h[16];
  if (type == 1 || type == 9) return PictureRead::Unsupported("调色板tga图片", kSupported);
  if (type == 3 || type == 11) return PictureRead::Unsupported("灰度tga图片", kSupported);
  if (type != kTypeTrueColour && type != kTypeTrueColourRle) return PictureRead::Refused(PictureProblem::Damaged);
  if (bits != 24 && bits != 32) return PictureRead::Unsupported(DepthWords(bits), kSupported);

  // Id and colour map come before the pixels; a true-colour file may carry a map
  // it does not use.
  std::uint64_t offset = kTgaHeaderSize + std::uint64_t(h[0]);
  if (h[1] == 1) offset += (std::uint64_t(LoadLE16(h + 5)) * h[7] + 7) / 8;
  else if (h[1] != 0) return PictureRead::Refused(PictureProblem::Damaged);
  if (offset > file.size()) return PictureRead::Refused(PictureProblem::Damaged);

  const std::uint32_t width = LoadLE16(h + 12), height = LoadLE16(h + 14);
  PictureRead read = StartPicture(width, height);
  if (read.problem != PictureProblem::None) return read;

  const std::uint64_t bpp = bits / 8;
  const std::uint64_t count = std::uint64_t(width) * height;
  const bool opaque = bits == 24 || (h[17] & 0x0F) == 0;
  std::uint8_t* out = read.picture.pixels.data();
  const std::uint8_t* src = file.data() + offset;
  const std::uint64_t available = file.size() - offset;
  // Pixels in file order first (rows as stored), placed below.
  auto put = [&](std::uint64_t i, const std::uint8_t* p) {
    std::uint8_t* d = out + 4 * i;
    d[0] = p[0];
    d[1] = p[1];
    d[2] = p[2];
    d[3] = opaque ? 255 : p[3];
  };
  if (type == kTypeTrueColour) {
    if (count * bpp > available) return PictureRead::Refused(PictureProblem::Damaged);
    for (std::uint64_t i = 0; i < count; ++i) put(i, src + i * bpp);
  } else {
    std::uint64_t at = 0, i = 0;
    while (i < count) {
      if (at >= available) return PictureRead::Refused(PictureProblem::Damaged);
      const std::uint8_t packet = src[at++];
      const std::uint64_t n = (packet & 0x7F) + 1u;
      // A run may cross rows but not the picture's end.
      if (n > count - i) return PictureRead::Refused(PictureProblem::Damaged);
      if (packet & 0x80) {
        if (bpp > available - at) return PictureRead::Refused(PictureProblem::Damaged);
        for (std::uint64_t k = 0; k < n; ++k) put(i + k, src + at);
        at += bpp;
      } else {
        if (n * bpp > available - at) return PictureRead::Refused(PictureProblem::Damaged);
        for (std::uint64_t k = 0; k < n; ++k) put(i + k, src + at + k * bpp);
        at += n * bpp;
      }
      i += n;
    }
  }

  const std::size_t row = std::size_t(4) * width;
  if (h[17] & kRightToLeft) {
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint32_t* r = reinterpret_cast<std::uint32_t*>(out + y * row);
      for (std::uint32_t a = 0, b = width - 1; a < b; ++a, --b) std::swap(r[a], r[b]);
    }
  }
  if (!(h[17] & kTopDown)) {
    Buffer swap = Buffer::TryAllocate(row);
    if (!swap) return PictureRead::Oversize(width, height);
    for (std::uint32_t y = 0; y < height / 2; ++y) {
      std::uint8_t* a = out + std::size_t(y) * row;
      std::uint8_t* b = out + std::size_t(height - 1 - y) * row;
      std::memcpy(swap.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, swap.data(), row);
    }
  }
  return read;
}

Buffer EncodeTga(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t bytes = 4 * std::uint64_t(width) * height;
  if (width > 0xFFFF || height > 0xFFFF || pixels.size() < bytes) return {};
  Buffer file = Buffer::TryAllocate(kTgaHeaderSize + bytes, true);
  if (!file) return {};
  WriteTgaHeader(file.data(), width, height);
  if (bytes) std::memcpy(file.data() + kTgaHeaderSize, pixels.data(), std::size_t(bytes));
  return file;
}

bool WriteTgaHeader(std::uint8_t* h, std::uint32_t width, std::uint32_t height) {
  if (width > 0xFFFF || height > 0xFFFF) return false;
  std::memset(h, 0, kTgaHeaderSize);
  h[2] = kTypeTrueColour;
  StoreLE16(h + 12, std::uint16_t(width));
  StoreLE16(h + 14, std::uint16_t(height));
  h[16] = 32;
  h[17] = kTopDown | 8;
  return true;
}

}  // namespace qv
