/*
 * Reads DDS textures into BGRA import pixels and writes DDS files from texture data. ParseDds
 * checks the header (and the DX10 header when present), maps the pixel format to a DdsFormat, and
 * slices each mip level out of the file with DdsLevelSize. DecodeDds turns only the top level into
 * pixels: it copies Bgra32, sends the formats that are only read to DecodeOtherDdsLevel, and sends
 * Dxt1 and Dxt5 to the texture block decoder. EncodeDds goes the other way for the three texture
 * formats, writing a header and then the levels as given.
 */
#include "picture/dds_file.h"

#include <squish.h>

#include <cstring>

#include "package/byte_order.h"
#include "picture/bc7_block.h"
#include "picture/bitmap.h"
#include "picture/texture.h"
#include "text/translate.h"

namespace qv {

namespace {

// Bytes of the extension header that follows the main header when the FourCC is "DX10"; they move
// the start of the level data.
constexpr std::uint64_t kDx10HeaderSize = 20;
// Bound on mip levels for both parsing and encoding: a side of 32768 halves down to 1 in 16
// levels.
constexpr std::uint32_t kMaxLevels = 16;

// Header flags, pixel-format flags and caps.
constexpr std::uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8,
                        kFlagPixelFormat = 0x1000, kFlagMipmapCount = 0x20000, kFlagLinearSize = 0x80000,
                        kFlagDepth = 0x800000;
// Bits of the pixel-format flags word, read at offset 80.
constexpr std::uint32_t kPfAlphaPixels = 0x1, kPfFourCc = 0x4, kPfRgb = 0x40;
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;
constexpr std::uint32_t kCaps2CubeMap = 0x200, kCaps2Volume = 0x200000;

// DXGI formats of the DX10 header.
constexpr std::uint32_t kDxgiBc1 = 71, kDxgiBc1Srgb = 72, kDxgiBc3 = 77, kDxgiBc3Srgb = 78, kDxgiBgra = 87,
                        kDxgiBgraSrgb = 91, kDxgiRgba = 28, kDxgiRgbaSrgb = 29, kDxgiBc2 = 74, kDxgiBc2Srgb = 75,
                        kDxgiBc4 = 80, kDxgiBc5 = 83, kDxgiBc7 = 98, kDxgiBc7Srgb = 99;
constexpr std::uint32_t kPfLuminance = 0x20000;

constexpr const char* kSupported = "DXT1、DXT3、DXT5、BC4、BC5、BC7、RGB、RGBA和亮度格式的dds纹理";

// Reads four characters little-endian, the same way the FourCC word at 84 is loaded, so the two
// compare equal whatever the host order; `s` must hold at least 4 bytes.
std::uint32_t FourCc(const char* s) { return LoadLE32(s); }

// One BC4 block (8 bytes) decoded into the 16 values of its 4 × 4 pixels: it is a
// DXT5 alpha block, so it goes through the DXT5 decoder under a white colour block.
void DecodeBc4Block(const std::uint8_t* block, std::uint8_t values[16]) {
  // The BC4 bytes become the alpha half of a DXT5 block. Colour endpoints 0xFFFF with all-zero
  // indices make every colour white, which leaves only alpha to carry the values.
  std::uint8_t dxt5[16] = {};
  std::memcpy(dxt5, block, 8);
  dxt5[8] = dxt5[9] = dxt5[10] = dxt5[11] = 0xFF;
  std::uint8_t bgra[64];
  DecodeTexture(bgra, {dxt5, sizeof dxt5}, 4, 4, kModeDxt5);
  // Only byte 3 (alpha) of each decoded BGRA pixel is kept.
  for (int i = 0; i < 16; ++i) values[i] = bgra[4 * i + 3];
}

// The top level of the formats only read (not Dxt1, Dxt5, Bgra32) into BGRA
// `out`; false for those three. `top` holds DdsLevelSize bytes.
bool DecodeOtherDdsLevel(const DdsImage& image, std::span<const std::uint8_t> top, std::uint8_t* out) {
  const std::uint64_t w = image.width, h = image.height, pixels = w * h;
  const std::uint8_t* in = top.data();
  switch (image.format) {
    case DdsFormat::Dxt1:
    case DdsFormat::Dxt5:
    // DecodeDds handles these three itself, so the false result sends it on.
    case DdsFormat::Bgra32: return false;
    case DdsFormat::Rgba32:
      for (std::uint64_t i = 0; i < pixels; ++i, in += 4, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        // Alpha is used only when the header's alpha-pixels flag was set; otherwise the pixel is
        // opaque.
        out[3] = image.alpha ? in[3] : 255;
      }
      return true;
    case DdsFormat::Bgr24:
      for (std::uint64_t i = 0; i < pixels; ++i, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      }
      return true;
    case DdsFormat::Luminance8:
    case DdsFormat::LuminanceAlpha8: {
      const bool alpha = image.format == DdsFormat::LuminanceAlpha8;
      // Source stride is 2 bytes with luminance-alpha and 1 byte with luminance alone.
      for (std::uint64_t i = 0; i < pixels; ++i, in += alpha ? 2 : 1, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = alpha ? in[1] : 255;
      }
      return true;
    }
    case DdsFormat::Dxt3:
    case DdsFormat::Bc4:
    case DdsFormat::Bc5:
    case DdsFormat::Bc7: break;
  }
  // Block formats: each 4 × 4 block decoded, the pixels inside the picture kept.
  const std::uint64_t blockBytes = image.format == DdsFormat::Bc4 ? 8 : 16;
  // Blocks per row and column, rounded up: a width of 10 gives 3 blocks, the last holding 2 real
  // pixels.
  const std::uint64_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  for (std::uint64_t by = 0; by < bh; ++by)
    for (std::uint64_t bx = 0; bx < bw; ++bx) {
      // Blocks are stored row by row, left to right.
      const std::uint8_t* block = in + (by * bw + bx) * blockBytes;
      std::uint8_t bgra[64];
      if (image.format == DdsFormat::Bc7) {
        DecodeBc7Block(block, bgra);
      } else if (image.format == DdsFormat::Dxt3) {
        std::uint8_t rgba[64];
        // squish gives RGBA order, which is swapped to BGRA below.
        squish::Decompress(rgba, block, squish::kDxt3);
        for (int i = 0; i < 16; ++i) {
          bgra[4 * i] = rgba[4 * i + 2];
          bgra[4 * i + 1] = rgba[4 * i + 1];
          bgra[4 * i + 2] = rgba[4 * i];
          bgra[4 * i + 3] = rgba[4 * i + 3];
        }
      } else {
        std::uint8_t red[16], green[16];
        DecodeBc4Block(block, red);
        if (image.format == DdsFormat::Bc5) DecodeBc4Block(block + 8, green);
        for (int i = 0; i < 16; ++i) {
          // BC4 is one channel, read as grey; BC5 is red and green (a normal map).
          const bool bc5 = image.format == DdsFormat::Bc5;
          // For BC5, blue is 0, green comes from the second block and red from the first; for BC4
          // all three take the one value.
          bgra[4 * i] = bc5 ? 0 : red[i];
          bgra[4 * i + 1] = bc5 ? green[i] : red[i];
          bgra[4 * i + 2] = red[i];
          bgra[4 * i + 3] = 255;
        }
      }
      // Edge blocks are clipped. With width 10, block bx 2 keeps only x 0 and 1, so pixels 8 and
      // 9.
      for (std::uint64_t y = 0; y < 4 && by * 4 + y < h; ++y)
        for (std::uint64_t x = 0; x < 4 && bx * 4 + x < w; ++x)
          std::memcpy(out + 4 * ((by * 4 + y) * w + bx * 4 + x), bgra + 4 * (4 * y + x), 4);
    }
  return true;
}

}  // namespace

// Counts the bytes of one level. Block formats count 4 × 4 blocks, with a side under 4 taken as
// one block. For example, Dxt5 at 10 × 6 gives 3 × 2 blocks × 16 = 96 bytes.
std::uint64_t DdsLevelSize(DdsFormat format, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t(width) * height;
  switch (format) {
    case DdsFormat::Bgra32:
    case DdsFormat::Rgba32: return 4 * pixels;
    case DdsFormat::Bgr24: return 3 * pixels;
    case DdsFormat::Luminance8: return pixels;
    case DdsFormat::LuminanceAlpha8: return 2 * pixels;
    case DdsFormat::Dxt1:
    case DdsFormat::Dxt5:
    case DdsFormat::Dxt3:
    case DdsFormat::Bc4:
    case DdsFormat::Bc5:
    case DdsFormat::Bc7: break;
  }
  const std::uint64_t bw = width < 4 ? 1 : (std::uint64_t(width) + 3) / 4;
  const std::uint64_t bh = height < 4 ? 1 : (std::uint64_t(height) + 3) / 4;
  return bw * bh * (format == DdsFormat::Dxt1 || format == DdsFormat::Bc4 ? 8 : 16);
}

DdsParse ParseDds(std::span<const std::uint8_t> file) {
  DdsParse parse;
  const std::uint8_t* f = file.data();
  // A short file, a missing "DDS " tag or a header size other than 124 returns the parse with its
  // refusal as DdsParse starts it; only the end of this function sets the problem to None.
  if (file.size() < kDdsHeaderSize || std::memcmp(f, "DDS ", 4) != 0 || LoadLE32(f + 4) != 124) return parse;
  const std::uint32_t flags = LoadLE32(f + 8);
  DdsImage& image = parse.image;
  image.height = LoadLE32(f + 12);
  image.width = LoadLE32(f + 16);
  const std::uint32_t pfFlags = LoadLE32(f + 80);
  const std::uint32_t fourCc = LoadLE32(f + 84);
  const std::uint32_t caps = LoadLE32(f + 108), caps2 = LoadLE32(f + 112);
  std::uint64_t dataOffset = kDdsHeaderSize;

  // Cube maps and volume textures are refused, as is a depth above 1 when the depth flag says it
  // is valid.
  if ((caps2 & (kCaps2CubeMap | kCaps2Volume)) || ((flags & kFlagDepth) && LoadLE32(f + 24) > 1)) {
    parse.refusal = PictureRead::Unsupported("立方体或体积dds纹理", kSupported);
    return parse;
  }
  if ((pfFlags & kPfFourCc) && fourCc == FourCc("DX10")) {
    if (file.size() < kDdsHeaderSize + kDx10HeaderSize) return parse;
    const std::uint32_t dxgi = LoadLE32(f + 128), dimension = LoadLE32(f + 132), arraySize = LoadLE32(f + 140);
    dataOffset += kDx10HeaderSize;
    // Array size 0 or 1 passes; anything larger is refused along with non-2D dimensions.
    if (dimension != 3 || arraySize > 1) {  // 3: a two-dimensional texture
      parse.refusal = PictureRead::Unsupported("纹理数组或非二维dds纹理", kSupported);
      return parse;
    }
    if (dxgi == kDxgiBc1 || dxgi == kDxgiBc1Srgb) image.format = DdsFormat::Dxt1;
    else if (dxgi == kDxgiBc3 || dxgi == kDxgiBc3Srgb) image.format = DdsFormat::Dxt5;
    else if (dxgi == kDxgiBgra || dxgi == kDxgiBgraSrgb) image.format = DdsFormat::Bgra32;
    else if (dxgi == kDxgiRgba || dxgi == kDxgiRgbaSrgb) image.format = DdsFormat::Rgba32;
    else if (dxgi == kDxgiBc2 || dxgi == kDxgiBc2Srgb) image.format = DdsFormat::Dxt3;
    else if (dxgi == kDxgiBc4) image.format = DdsFormat::Bc4;
    else if (dxgi == kDxgiBc5) image.format = DdsFormat::Bc5;
    else if (dxgi == kDxgiBc7 || dxgi == kDxgiBc7Srgb) image.format = DdsFormat::Bc7;
    else {
      parse.refusal = PictureRead::Unsupported(Tr("DXGI格式") + std::to_string(dxgi) + Tr("的dds纹理"), kSupported);
      return parse;
    }
  } else if (pfFlags & kPfFourCc) {
    if (fourCc == FourCc("DXT1")) image.format = DdsFormat::Dxt1;
    else if (fourCc == FourCc("DXT5")) image.format = DdsFormat::Dxt5;
    else if (fourCc == FourCc("DXT3")) image.format = DdsFormat::Dxt3;
    else if (fourCc == FourCc("ATI1") || fourCc == FourCc("BC4U")) image.format = DdsFormat::Bc4;
    else if (fourCc == FourCc("ATI2") || fourCc == FourCc("BC5U")) image.format = DdsFormat::Bc5;
    else {
      // Unprintable FourCC bytes become '?' so the refusal message stays readable.
      char code[5] = {};
      for (int i = 0; i < 4; ++i) {
        const char c = char(f[84 + i]);
        code[i] = c >= 0x20 && c < 0x7F ? c : '?';
      }
      parse.refusal = PictureRead::Unsupported(std::string(code) + Tr("格式的dds纹理"), kSupported);
      return parse;
    }
  } else if ((pfFlags & kPfRgb) && LoadLE32(f + 88) == 32 && LoadLE32(f + 92) == 0x00FF0000 &&
             LoadLE32(f + 96) == 0x0000FF00 && LoadLE32(f + 100) == 0x000000FF) {
    const std::uint32_t alphaMask = (pfFlags & kPfAlphaPixels) ? LoadLE32(f + 104) : 0;
    if (alphaMask != 0 && alphaMask != 0xFF000000u) {
      parse.refusal = PictureRead::Unsupported("非BGRA顺序的dds纹理", kSupported);
      return parse;
    }
    image.format = DdsFormat::Bgra32;
    image.alpha = alphaMask != 0;
  } else if ((pfFlags & kPfRgb) && LoadLE32(f + 88) == 32 && LoadLE32(f + 92) == 0x000000FF &&
             LoadLE32(f + 96) == 0x0000FF00 && LoadLE32(f + 100) == 0x00FF0000 &&
             ((pfFlags & kPfAlphaPixels) == 0 || LoadLE32(f + 104) == 0xFF000000u)) {
    image.format = DdsFormat::Rgba32;
    image.alpha = (pfFlags & kPfAlphaPixels) != 0;
  } else if ((pfFlags & kPfRgb) && LoadLE32(f + 88) == 24 && LoadLE32(f + 92) == 0x00FF0000 &&
             LoadLE32(f + 96) == 0x0000FF00 && LoadLE32(f + 100) == 0x000000FF) {
    image.format = DdsFormat::Bgr24;
    image.alpha = false;
  } else if ((pfFlags & kPfLuminance) && LoadLE32(f + 88) == 8 && LoadLE32(f + 92) == 0xFF) {
    image.format = DdsFormat::Luminance8;
    image.alpha = false;
  } else if ((pfFlags & kPfLuminance) && (pfFlags & kPfAlphaPixels) && LoadLE32(f + 88) == 16 &&
             LoadLE32(f + 92) == 0xFF && LoadLE32(f + 104) == 0xFF00) {
    image.format = DdsFormat::LuminanceAlpha8;
  } else {
    const std::uint32_t bits = LoadLE32(f + 88);
    parse.refusal = PictureRead::Unsupported(
        (pfFlags & kPfRgb) ? std::to_string(bits) + Tr("位色或非BGRA顺序的dds纹理") : "非RGB格式的dds纹理", kSupported);
    return parse;
  }

  // Zero sides keep the starting refusal, like other header damage.
  if (image.width == 0 || image.height == 0) return parse;
  if (image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    parse.refusal = PictureRead::Oversize(image.width, image.height);
    return parse;
  }
  std::uint32_t levels = 1;
  const std::uint32_t stated = LoadLE32(f + 28);
  // The stated count is used only when the flags or caps say mipmaps exist and it is above 1;
  // otherwise only the top level is read.
  if (((flags & kFlagMipmapCount) || (caps & kCapsMipmap)) && stated > 1) levels = stated;
  // More than 16 levels keeps the starting refusal.
  if (levels > kMaxLevels) return parse;

  std::uint64_t at = dataOffset;
  for (std::uint32_t i = 0; i < levels; ++i) {
    // Each level halves the previous side, never below 1. For example, 100 × 30 at level 5 is 3 ×
    // 1.
    const std::uint32_t w = image.width >> i ? image.width >> i : 1;
    const std::uint32_t h = image.height >> i ? image.height >> i : 1;
    const std::uint64_t size = DdsLevelSize(image.format, w, h);
    // Testing `at` first keeps the subtraction from wrapping. Any overrun empties the level list
    // so that no partial set remains.
    if (at > file.size() || size > file.size() - at) {
      image.levels.clear();
      return parse;  // levels that overrun the file
    }
    // Levels are views into `file`, so `file` must outlive the parse result.
    image.levels.push_back(file.subspan(std::size_t(at), std::size_t(size)));
    at += size;
  }
  // Only a header that passed every check reaches this point.
  parse.refusal.problem = PictureProblem::None;
  return parse;
}

PictureRead DecodeDds(std::span<const std::uint8_t> file) {
  DdsParse parse = ParseDds(file);
  if (parse.refusal.problem != PictureProblem::None) return std::move(parse.refusal);
  const DdsImage& image = parse.image;
  PictureRead read = StartPicture(image.width, image.height);
  if (read.problem != PictureProblem::None) return read;
  const auto top = image.levels[0];
  std::uint8_t* out = read.picture.pixels.data();
  const std::uint64_t pixels = std::uint64_t(image.width) * image.height;
  if (image.format == DdsFormat::Bgra32) {
    // By DdsLevelSize, the top level holds exactly 4 bytes per pixel here.
    std::memcpy(out, top.data(), std::size_t(4 * pixels));
    if (!image.alpha)
      for (std::uint64_t i = 0; i < pixels; ++i) out[4 * i + 3] = 255;
    return read;
  }
  // A false result leaves only Dxt1 and Dxt5, which go to the texture block decoder below.
  if (DecodeOtherDdsLevel(image, top, out)) return read;
  // The block decoder takes whole blocks: decode the padded picture and keep its
  // top-left part.
  const std::uint32_t pw = (image.width + 3) / 4 * 4, ph = (image.height + 3) / 4 * 4;
  const int mode = image.format == DdsFormat::Dxt1 ? kModeDxt1Alpha : kModeDxt5;
  // When the sides are already whole blocks, the decoder writes straight into the picture without
  // a copy.
  if (pw == image.width && ph == image.height) {
    if (!DecodeTexture(read.picture.pixels.span(), top, pw, ph, mode))
      return PictureRead::Refused(PictureProblem::Damaged);
    return read;
  }
  Buffer padded = Buffer::TryAllocate(4 * std::uint64_t(pw) * ph);
  // A failed allocation is reported as an oversize picture.
  if (!padded) return PictureRead::Oversize(image.width, image.height);
  if (!DecodeTexture(padded.span(), top, pw, ph, mode)) return PictureRead::Refused(PictureProblem::Damaged);
  // Copies each real row from the padded picture, dropping the padding columns and rows.
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(out + std::size_t(y) * image.width * 4, padded.data() + std::size_t(y) * pw * 4,
                std::size_t(image.width) * 4);
  return read;
}

Buffer EncodeDds(DdsFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                 std::span<const std::uint8_t> data) {
  // These limits match the ones ParseDds applies when reading.
  if (width == 0 || height == 0 || levels == 0 || levels > kMaxLevels) return {};
  // Only the textures' own formats are written.
  if (format != DdsFormat::Dxt1 && format != DdsFormat::Dxt5 && format != DdsFormat::Bgra32) return {};
  std::uint64_t total = 0;
  // Level sizes halve the same way ParseDds expects, so a written file parses back to the same
  // levels.
  for (std::uint32_t i = 0; i < levels; ++i)
    total += DdsLevelSize(format, width >> i ? width >> i : 1, height >> i ? height >> i : 1);
  // `data` must hold every level in order; any bytes beyond the total are not written.
  if (data.size() < total) return {};
  Buffer file = Buffer::TryAllocate(kDdsHeaderSize + total, true);
  if (!file) return {};
  std::uint8_t* f = file.data();
  std::memcpy(f, "DDS ", 4);
  StoreLE32(f + 4, 124);
  std::uint32_t flags = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat;
  if (levels > 1) flags |= kFlagMipmapCount;
  StoreLE32(f + 12, height);
  StoreLE32(f + 16, width);
  StoreLE32(f + 28, levels);
  // Offset 76 holds the size of the pixel-format block, which is 32.
  StoreLE32(f + 76, 32);
  if (format == DdsFormat::Bgra32) {
    flags |= kFlagPitch;
    // The pitch is the byte length of one top-level row.
    StoreLE32(f + 20, 4 * width);
    StoreLE32(f + 80, kPfRgb | kPfAlphaPixels);
    StoreLE32(f + 88, 32);
    StoreLE32(f + 92, 0x00FF0000);
    StoreLE32(f + 96, 0x0000FF00);
    StoreLE32(f + 100, 0x000000FF);
    StoreLE32(f + 104, 0xFF000000);
  } else {
    flags |= kFlagLinearSize;
    // The linear size is the byte length of the top level.
    StoreLE32(f + 20, std::uint32_t(DdsLevelSize(format, width, height)));
    StoreLE32(f + 80, kPfFourCc);
    std::memcpy(f + 84, format == DdsFormat::Dxt1 ? "DXT1" : "DXT5", 4);
  }
  StoreLE32(f + 8, flags);
  // The complex and mipmap caps are set only when more than one level is written.
  StoreLE32(f + 108, kCapsTexture | (levels > 1 ? kCapsComplex | kCapsMipmap : 0));
  std::memcpy(f + kDdsHeaderSize, data.data(), std::size_t(total));
  return file;
}

}  // namespace qv
