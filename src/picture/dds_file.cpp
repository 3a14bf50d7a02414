#include "picture/dds_file.h"

#include <cstring>

#include "package/byte_order.h"
#include "picture/bitmap.h"
#include "picture/texture.h"
#include "text/translate.h"

namespace qv {

namespace {

constexpr std::uint64_t kDx10HeaderSize = 20;
constexpr std::uint32_t kMaxLevels = 16;

// Header flags, pixel-format flags and caps.
constexpr std::uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8,
                        kFlagPixelFormat = 0x1000, kFlagMipmapCount = 0x20000, kFlagLinearSize = 0x80000,
                        kFlagDepth = 0x800000;
constexpr std::uint32_t kPfAlphaPixels = 0x1, kPfFourCc = 0x4, kPfRgb = 0x40;
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;
constexpr std::uint32_t kCaps2CubeMap = 0x200, kCaps2Volume = 0x200000;

// DXGI formats of the DX10 header.
constexpr std::uint32_t kDxgiBc1 = 71, kDxgiBc1Srgb = 72, kDxgiBc3 = 77, kDxgiBc3Srgb = 78, kDxgiBgra = 87,
                        kDxgiBgraSrgb = 91;

constexpr const char* kSupported = "DXT1、DXT5和32位BGRA格式的dds纹理";

std::uint32_t FourCc(const char* s) { return LoadLE32(s); }

}  // namespace

std::uint64_t DdsLevelSize(DdsFormat format, std::uint32_t width, std::uint32_t height) {
  if (format == DdsFormat::Bgra32) return 4 * std::uint64_t(width) * height;
  const std::uint64_t bw = width < 4 ? 1 : (std::uint64_t(width) + 3) / 4;
  const std::uint64_t bh = height < 4 ? 1 : (std::uint64_t(height) + 3) / 4;
  return bw * bh * (format == DdsFormat::Dxt1 ? 8 : 16);
}

DdsParse ParseDds(std::span<const std::uint8_t> file) {
  DdsParse parse;
  const std::uint8_t* f = file.data();
  if (file.size() < kDdsHeaderSize || std::memcmp(f, "DDS ", 4) != 0 || LoadLE32(f + 4) != 124) return parse;
  const std::uint32_t flags = LoadLE32(f + 8);
  DdsImage& image = parse.image;
  image.height = LoadLE32(f + 12);
  image.width = LoadLE32(f + 16);
  const std::uint32_t pfFlags = LoadLE32(f + 80);
  const std::uint32_t fourCc = LoadLE32(f + 84);
  const std::uint32_t caps = LoadLE32(f + 108), caps2 = LoadLE32(f + 112);
  std::uint64_t dataOffset = kDdsHeaderSize;

  if ((caps2 & (kCaps2CubeMap | kCaps2Volume)) || ((flags & kFlagDepth) && LoadLE32(f + 24) > 1)) {
    parse.refusal = PictureRead::Unsupported("立方体或体积dds纹理", kSupported);
    return parse;
  }
  if ((pfFlags & kPfFourCc) && fourCc == FourCc("DX10")) {
    if (file.size() < kDdsHeaderSize + kDx10HeaderSize) return parse;
    const std::uint32_t dxgi = LoadLE32(f + 128), dimension = LoadLE32(f + 132), arraySize = LoadLE32(f + 140);
    dataOffset += kDx10HeaderSize;
    if (dimension != 3 || arraySize > 1) {  // 3: a two-dimensional texture
      parse.refusal = PictureRead::Unsupported("纹理数组或非二维dds纹理", kSupported);
      return parse;
    }
    if (dxgi == kDxgiBc1 || dxgi == kDxgiBc1Srgb) image.format = DdsFormat::Dxt1;
    else if (dxgi == kDxgiBc3 || dxgi == kDxgiBc3Srgb) image.format = DdsFormat::Dxt5;
    else if (dxgi == kDxgiBgra || dxgi == kDxgiBgraSrgb) image.format = DdsFormat::Bgra32;
    else {
      parse.refusal = PictureRead::Unsupported(Tr("DXGI格式") + std::to_string(dxgi) + Tr("的dds纹理"), kSupported);
      return parse;
    }
  } else if (pfFlags & kPfFourCc) {
    if (fourCc == FourCc("DXT1")) image.format = DdsFormat::Dxt1;
    else if (fourCc == FourCc("DXT5")) image.format = DdsFormat::Dxt5;
    else {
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
  } else {
    const std::uint32_t bits = LoadLE32(f + 88);
    parse.refusal = PictureRead::Unsupported(
        (pfFlags & kPfRgb) ? std::to_string(bits) + Tr("位色或非BGRA顺序的dds纹理") : "非RGB格式的dds纹理", kSupported);
    return parse;
  }

  if (image.width == 0 || image.height == 0) return parse;
  if (image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    parse.refusal = PictureRead::Oversize(image.width, image.height);
    return parse;
  }
  std::uint32_t levels = 1;
  const std::uint32_t stated = LoadLE32(f + 28);
  if (((flags & kFlagMipmapCount) || (caps & kCapsMipmap)) && stated > 1) levels = stated;
  if (levels > kMaxLevels) return parse;

  std::uint64_t at = dataOffset;
  for (std::uint32_t i = 0; i < levels; ++i) {
    const std::uint32_t w = image.width >> i ? image.width >> i : 1;
    const std::uint32_t h = image.height >> i ? image.height >> i : 1;
    const std::uint64_t size = DdsLevelSize(image.format, w, h);
    if (at > file.size() || size > file.size() - at) {
      image.levels.clear();
      return parse;  // levels that overrun the file
    }
    image.levels.push_back(file.subspan(std::size_t(at), std::size_t(size)));
    at += size;
  }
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
    std::memcpy(out, top.data(), std::size_t(4 * pixels));
    if (!image.alpha)
      for (std::uint64_t i = 0; i < pixels; ++i) out[4 * i + 3] = 255;
    return read;
  }
  // The block decoder takes whole blocks: decode the padded picture and keep its
  // top-left part.
  const std::uint32_t pw = (image.width + 3) / 4 * 4, ph = (image.height + 3) / 4 * 4;
  const int mode = image.format == DdsFormat::Dxt1 ? kModeDxt1Alpha : kModeDxt5;
  if (pw == image.width && ph == image.height) {
    if (!DecodeTexture(read.picture.pixels.span(), top, pw, ph, mode))
      return PictureRead::Refused(PictureProblem::Damaged);
    return read;
  }
  Buffer padded = Buffer::TryAllocate(4 * std::uint64_t(pw) * ph);
  if (!padded) return PictureRead::Oversize(image.width, image.height);
  if (!DecodeTexture(padded.span(), top, pw, ph, mode)) return PictureRead::Refused(PictureProblem::Damaged);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(out + std::size_t(y) * image.width * 4, padded.data() + std::size_t(y) * pw * 4,
                std::size_t(image.width) * 4);
  return read;
}

Buffer EncodeDds(DdsFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                 std::span<const std::uint8_t> data) {
  if (width == 0 || height == 0 || levels == 0 || levels > kMaxLevels) return {};
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < levels; ++i)
    total += DdsLevelSize(format, width >> i ? width >> i : 1, height >> i ? height >> i : 1);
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
  StoreLE32(f + 76, 32);
  if (format == DdsFormat::Bgra32) {
    flags |= kFlagPitch;
    StoreLE32(f + 20, 4 * width);
    StoreLE32(f + 80, kPfRgb | kPfAlphaPixels);
    StoreLE32(f + 88, 32);
    StoreLE32(f + 92, 0x00FF0000);
    StoreLE32(f + 96, 0x0000FF00);
    StoreLE32(f + 100, 0x000000FF);
    StoreLE32(f + 104, 0xFF000000);
  } else {
    flags |= kFlagLinearSize;
    StoreLE32(f + 20, std::uint32_t(DdsLevelSize(format, width, height)));
    StoreLE32(f + 80, kPfFourCc);
    std::memcpy(f + 84, format == DdsFormat::Dxt1 ? "DXT1" : "DXT5", 4);
  }
  StoreLE32(f + 8, flags);
  StoreLE32(f + 108, kCapsTexture | (levels > 1 ? kCapsComplex | kCapsMipmap : 0));
  std::memcpy(f + kDdsHeaderSize, data.data(), std::size_t(total));
  return file;
}

}  // namespace qv
