/*
 * Decodes TGA files into 4-byte-per-pixel pictures and writes uncompressed 32-bit ones. DecodeTga
 * reads the 18-byte header and hands colour-mapped, grey and 15/16-bit files to DecodeTgaWithStb.
 * It decodes 24/32-bit true colour itself: pixels are copied in file order, then alpha is settled,
 * then rows are mirrored and flipped as the descriptor says. Both paths check that the file holds
 * every pixel before any pixel is written. EncodeTga uses WriteTgaHeader's top-down header, so the
 * pixel bytes can follow unchanged.
 */
#include "picture/tga_file.h"

#include <stb_image.h>

#include <cstring>
#include <memory>

#include "package/byte_order.h"

namespace qv {

namespace {

constexpr std::size_t kTgaHeaderSize = 18;
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeTrueColourRle = 10;
// Descriptor (byte 17) bits: without kTopDown the first stored row is the bottom one; kRightToLeft
// means each stored row starts at its right end.
constexpr std::uint8_t kTopDown = 0x20;
constexpr std::uint8_t kRightToLeft = 0x10;

// Wording for an Unsupported refusal of a true-colour depth DecodeTga does not decode; 8, 15 and
// 16 have their own words, any other depth gets the general one.
const char* DepthWords(unsigned bits) {
  switch (bits) {
    case 8: return "8位色的tga图片";
    case 15: return "15位色的tga图片";
    case 16: return "16位色的tga图片";
    default: return "tga图片";
  }
}

constexpr const char* kTgaSupported = "灰度、调色板、15/16/24/32位色的tga图片（未压缩或RLE压缩）";

// Colour-mapped, greyscale and 15/16-bit files through stb_image, which reads the
// top-down bit but not the right-to-left one (mirrored here). Uncompressed files
// must hold all their pixels (stb_image would read zeros past the end).
PictureRead DecodeTgaWithStb(std::span<const std::uint8_t> file) {
  const std::uint8_t* h = file.data();
  const std::uint8_t type = h[2];
  const std::uint32_t width = LoadLE16(h + 12), height = LoadLE16(h + 14);
  // Sides are checked before stb_image is called, so an oversized picture is refused without
  // decoding it.
  if (width > kMaxReadSide || height > kMaxReadSide) return PictureRead::Oversize(width, height);
  // Colour-map bytes are the entry count (bytes 5-6) times the entry bits, rounded up to whole
  // bytes; e.g. 256 entries of 24 bits give (6144 + 7) / 8 = 768.
  const std::uint64_t map = h[1] ? (std::uint64_t(LoadLE16(h + 5)) * h[7] + 7) / 8 : 0;
  const std::uint64_t start = kTgaHeaderSize + h[0] + map;
  const std::uint64_t count = std::uint64_t(width) * height;
  if (type == 1 || type == 2 || type == 3) {
    // Uncompressed types need count × bits per pixel, rounded up to bytes, after the id and the
    // map; e.g. 100 × 100 at 8 bits needs 10000 bytes past start.
    if (start + (count * h[16] + 7) / 8 > file.size()) return PictureRead::Refused(PictureProblem::Damaged);
  } else {
    // The run packets must cover every pixel before the file ends: a few bytes
    // claiming a large picture are damage, not a picture to fill with zeros.
    const std::uint64_t bpp = (h[16] + 7u) / 8u;
    std::uint64_t at = start, pixels = 0;
    while (pixels < count) {
      if (at >= file.size()) return PictureRead::Refused(PictureProblem::Damaged);
      const std::uint8_t packet = file[at++];
      const std::uint64_t n = (packet & 0x7F) + 1u;
      // A run packet (top bit set) holds one pixel value for n pixels; a raw packet holds n
      // values. E.g. packet 0x83 covers 4 pixels with a single bpp-byte value.
      at += packet & 0x80 ? bpp : n * bpp;
      pixels += n;
    }
    // The last packet can start inside the file while its bytes reach past the end.
    if (at > file.size()) return PictureRead::Refused(PictureProblem::Damaged);
  }
  int w = 0, hgt = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
      stbi_load_from_memory(file.data(), int(file.size()), &w, &hgt, &channels, 4), stbi_image_free);
  // The copy loop below indexes by the header's width and height, so a decode of any other size is
  // treated as damage.
  if (!rgba || std::uint32_t(w) != width || std::uint32_t(hgt) != height)
    return PictureRead::Refused(PictureProblem::Damaged);
  PictureRead read = StartPicture(width, height);
  if (read.problem != PictureProblem::None) return read;
  std::uint8_t* out = read.picture.pixels.data();
  const bool mirrored = h[17] & kRightToLeft;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // For a right-to-left file, column x takes source column width - 1 - x; with width 4, x = 0
      // reads column 3.
      const stbi_uc* in = rgba.get() + 4 * (std::size_t(y) * width + (mirrored ? width - 1 - x : x));
      std::uint8_t* d = out + 4 * (std::size_t(y) * width + x);
      // stb_image gives red, green, blue, alpha; the picture stores blue first, the same order the
      // direct path copies from the file.
      d[0] = in[2];
      d[1] = in[1];
      d[2] = in[0];
      d[3] = in[3];
    }
  return read;
}

}  // namespace

PictureRead DecodeTga(std::span<const std::uint8_t> file) {
  // Every header read below relies on the file holding at least the 18 header bytes.
  if (file.size() < kTgaHeaderSize) return PictureRead::Refused(PictureProblem::Damaged);
  const std::uint8_t* h = file.data();
  const std::uint8_t type = h[2];
  const unsigned bits = h[16];
  const bool trueColour = type == kTypeTrueColour || type == kTypeTrueColourRle;
  // Types 1 and 9 (colour-mapped), 3 and 11 (grey), and 15/16-bit true colour go through
  // stb_image.
  if (type == 1 || type == 9 || type == 3 || type == 11 || (trueColour && (bits == 15 || bits == 16)))
    return DecodeTgaWithStb(file);
  // Any other type that is not true colour is refused as damage, not as unsupported.
  if (!trueColour) return PictureRead::Refused(PictureProblem::Damaged);
  if (bits != 24 && bits != 32) return PictureRead::Unsupported(DepthWords(bits), kTgaSupported);

  // Id and colour map come before the pixels; a true-colour file may carry a map
  // it does not use.
  std::uint64_t offset = kTgaHeaderSize + std::uint64_t(h[0]);
  // Only colour-map type 1 is skipped over; any other non-zero map type is damage.
  if (h[1] == 1) offset += (std::uint64_t(LoadLE16(h + 5)) * h[7] + 7) / 8;
  else if (h[1] != 0) return PictureRead::Refused(PictureProblem::Damaged);
  // Guarantees that available below cannot wrap around.
  if (offset > file.size()) return PictureRead::Refused(PictureProblem::Damaged);

  const std::uint32_t width = LoadLE16(h + 12), height = LoadLE16(h + 14);
  PictureRead read = StartPicture(width, height);
  if (read.problem != PictureProblem::None) return read;

  // 3 or 4, since only 24 and 32 bits reach this point.
  const std::uint64_t bpp = bits / 8;
  const std::uint64_t count = std::uint64_t(width) * height;
  // A 32-bit file's fourth bytes are alpha, also when the header states 0 alpha
  // bits (many writers leave that field 0): only a file that states 0 and whose
  // fourth bytes are all the same (a filler, usually 0) is opaque.
  bool opaque = bits == 24;
  std::uint8_t* out = read.picture.pixels.data();
  const std::uint8_t* src = file.data() + offset;
  const std::uint64_t available = file.size() - offset;
  // Pixels in file order first (rows as stored), placed below.
  auto put = [&](std::uint64_t i, const std::uint8_t* p) {
    // Copies one file pixel to picture index i in stored byte order; for a 24-bit pixel p[3] is
    // never read and alpha is 255.
    std::uint8_t* d = out + 4 * i;
    d[0] = p[0];
    d[1] = p[1];
    d[2] = p[2];
    d[3] = opaque ? 255 : p[3];
  };
  if (type == kTypeTrueColour) {
    // An uncompressed file must hold all count × bpp pixel bytes; bytes after them are ignored.
    if (count * bpp > available) return PictureRead::Refused(PictureProblem::Damaged);
    for (std::uint64_t i = 0; i < count; ++i) put(i, src + i * bpp);
  } else {
    std::uint64_t at = 0, i = 0;
    while (i < count) {
      // Each packet's header byte must lie inside the file.
      if (at >= available) return PictureRead::Refused(PictureProblem::Damaged);
      const std::uint8_t packet = src[at++];
      const std::uint64_t n = (packet & 0x7F) + 1u;
      // A run may cross rows but not the picture's end.
      if (n > count - i) return PictureRead::Refused(PictureProblem::Damaged);
      if (packet & 0x80) {
        // A run packet needs its one pixel value inside the file.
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

  // E.g. a 32-bit file whose descriptor is 0x08 keeps its alpha; with 0x00 and every fourth byte
  // 0, every pixel gets 255.
  if (bits == 32 && (h[17] & 0x0F) == 0) {
    bool same = true;
    // Compares each pixel's alpha with the first pixel's and stops at the first difference.
    for (std::uint64_t i = 1; i < count && same; ++i) same = out[4 * i + 3] == out[3];
    if (same)
      for (std::uint64_t i = 0; i < count; ++i) out[4 * i + 3] = 255;
  }

  const std::size_t row = std::size_t(4) * width;
  if (h[17] & kRightToLeft) {
    for (std::uint32_t y = 0; y < height; ++y) {
      // Each 4-byte pixel is swapped as one 32-bit word, the two ends moving inward.
      std::uint32_t* r = reinterpret_cast<std::uint32_t*>(out + y * row);
      for (std::uint32_t a = 0, b = width - 1; a < b; ++a, --b) std::swap(r[a], r[b]);
    }
  }
  // Bottom-up storage (bit clear) is turned top-down by swapping row y with row height - 1 - y;
  // the middle row of an odd height stays where it is.
  if (!(h[17] & kTopDown)) {
    Buffer swap = Buffer::TryAllocate(row);
    // Failing to get one row of scratch memory is reported as Oversize.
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
  // A side over 65535 does not fit the header's 16-bit width and height fields.
  if (width > 0xFFFF || height > 0xFFFF || pixels.size() < bytes) return {};
  Buffer file = Buffer::TryAllocate(kTgaHeaderSize + bytes, true);
  if (!file) return {};
  WriteTgaHeader(file.data(), width, height);
  // Pixels are written unchanged, so they must already be blue, green, red, alpha, top row first,
  // as the header states.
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
  // Top-down with 8 alpha bits stated, so DecodeTga keeps the alpha and flips no rows.
  h[17] = kTopDown | 8;
  return true;
}

}  // namespace qv
