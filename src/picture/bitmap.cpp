#include "picture/bitmap.h"

#include <bit>
#include <cstring>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "picture/bmp_variants.h"
#include "picture/picture_file.h"
#include "platform/files.h"

namespace qv {

namespace {

constexpr std::uint64_t kBmpHeaderSize = 54;
constexpr std::uint64_t kMaxPixelBytes = 0xFFFFFFFFu;

std::optional<ImportPicture> Refuse(Store& store, const char* text) {
  store.ui().Tell(text);
  return std::nullopt;
}

// A BMP of another kind than this reader's own (palette, RLE, 16-bit, bit fields
// off byte boundaries, OS/2 headers), read whole by DecodeBmpVariant.
std::optional<ImportPicture> ReadBmpVariant(Store& store, const std::filesystem::path& path,
                                            std::optional<PictureSize> expected) {
  ReadFileResult file = ReadWholeFile(store.files(), path);
  if (file.status == ReadFileStatus::NoMemory) {
    ShowAllocFailure(store.ui(), file.size);
    return std::nullopt;
  }
  if (file.status != ReadFileStatus::Ok) return Refuse(store, kFileReadFailedText);
  PictureRead read = DecodeBmpVariant({file.bytes.data(), std::size_t(file.size)});
  if (read.problem != PictureProblem::None) {
    store.ui().Tell(PictureRefusalText(path, read));
    return std::nullopt;
  }
  if (expected && (read.picture.width != expected->width || read.picture.height != expected->height))
    return Refuse(store, kBmpSizeMismatchText);
  return std::move(read.picture);
}

constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::uint64_t kMasksOffset = 54;  // right after a 40-byte information header, or inside a longer one

// Byte positions of blue, green, red and alpha in a 32-bit pixel whose channel
// masks are whole bytes; alpha -1 when the file has no alpha mask (opaque).
struct ChannelBytes {
  int blue = 0, green = 1, red = 2, alpha = 3;
};

// A whole-byte mask's byte index, or -1 for any other mask.
int MaskByte(std::uint32_t mask) {
  for (int i = 0; i < 4; ++i)
    if (mask == 0xFFu << (8 * i)) return i;
  return -1;
}

// The masks of a 32-bit bit-field file (at 54: red, green, blue, then alpha when
// the information header holds one or the compression says so). Nullopt when a
// colour mask is not a whole byte, an alpha mask is neither 0 nor a whole byte, or
// two masks share a byte.
std::optional<ChannelBytes> ReadMasks(const std::uint8_t* header, std::uint64_t have, std::uint32_t infoSize,
                                      std::uint32_t compression) {
  const bool hasAlpha = compression == kBiAlphaBitfields || infoSize >= 56;
  if (have < kMasksOffset + (hasAlpha ? 16 : 12)) return std::nullopt;
  ChannelBytes c;
  c.red = MaskByte(LoadLE32(header + kMasksOffset));
  c.green = MaskByte(LoadLE32(header + kMasksOffset + 4));
  c.blue = MaskByte(LoadLE32(header + kMasksOffset + 8));
  const std::uint32_t alphaMask = hasAlpha ? LoadLE32(header + kMasksOffset + 12) : 0;
  c.alpha = alphaMask ? MaskByte(alphaMask) : -1;
  if (c.red < 0 || c.green < 0 || c.blue < 0 || (alphaMask && c.alpha < 0)) return std::nullopt;
  const int used = (1 << c.red) | (1 << c.green) | (1 << c.blue) | (c.alpha >= 0 ? 1 << c.alpha : 0);
  if (std::popcount(unsigned(used)) != (c.alpha >= 0 ? 4 : 3)) return std::nullopt;
  return c;
}

// Rearranges 32-bit pixels into blue, green, red, alpha.
void ApplyMasks(std::uint8_t* pixels, std::uint64_t count, const ChannelBytes& c) {
  for (std::uint64_t i = 0; i < count; ++i, pixels += 4) {
    const std::uint8_t in[4] = {pixels[0], pixels[1], pixels[2], pixels[3]};
    pixels[0] = in[c.blue];
    pixels[1] = in[c.green];
    pixels[2] = in[c.red];
    pixels[3] = c.alpha >= 0 ? in[c.alpha] : 255;
  }
}

}  // namespace

std::optional<ImportPicture> ReadImportBitmap(Store& store, const std::filesystem::path& path,
                                              std::optional<PictureSize> expected) {
  FileSystem& fs = store.files();
  FileHandle file(fs, fs.OpenRead(path));
  if (!file.valid()) return Refuse(store, kFileReadFailedText);
  auto size = fs.Size(file.get());
  if (!size || *size < 2) return Refuse(store, kFileReadFailedText);

  // Room for the bit-field masks that follow the first 54 bytes.
  std::uint8_t header[kMasksOffset + 16];
  std::size_t have = *size < sizeof header ? std::size_t(*size) : sizeof header;
  if (!fs.ReadAt(file.get(), header, have, 0)) return Refuse(store, kFileReadFailedText);
  if (LoadLE16(header) != 0x4D42) return Refuse(store, kNotBmpText);
  // OS/2 headers (under 40 bytes) put other fields at these offsets.
  if (have >= 18 && LoadLE32(header + 14) < 40) return ReadBmpVariant(store, path, expected);
  if (have < kBmpHeaderSize) return Refuse(store, kFileReadFailedText);
  const std::uint32_t pixelOffset = LoadLE32(header + 10);
  const std::int32_t width = std::int32_t(LoadLE32(header + 18));
  const std::int32_t height = std::int32_t(LoadLE32(header + 22));
  // Bit count in the low half, low half of the compression in the high half: only
  // uncompressed 24- and 32-bit files give exactly 24 or 32.
  const std::uint32_t depthWord = LoadLE32(header + 28);
  // Editors write 32-bit files with alpha as bit fields (often with a 108- or
  // 124-byte header); masks of whole bytes are only another channel order.
  std::optional<ChannelBytes> masks;
  if (depthWord == (32 | kBiBitfields << 16) || depthWord == (32 | kBiAlphaBitfields << 16)) {
    const std::uint32_t compression = LoadLE32(header + 30);
    if (compression == kBiBitfields || compression == kBiAlphaBitfields)
      masks = ReadMasks(header, have, LoadLE32(header + 14), compression);
    if (!masks) return ReadBmpVariant(store, path, expected);
  } else if (depthWord != 24 && depthWord != 32) {
    return ReadBmpVariant(store, path, expected);
  }

  const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
  if (expected && (std::int64_t(width) != std::int64_t(expected->width) || rows != expected->height))
    return Refuse(store, kBmpSizeMismatchText);
  if (width <= 0 || rows == 0) return Refuse(store, kFileReadFailedText);
  const std::uint64_t w = std::uint64_t(width);
  if (w > kMaxPictureSide || rows > kMaxPictureSide || 4 * w * rows > kMaxPixelBytes)
    return Refuse(store, kPictureTooLargeText);

  const std::uint64_t bytesPerPixel = (depthWord & 0xFFFF) / 8;
  const std::uint64_t rowBytes = w * bytesPerPixel;
  const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
  // The last row need not carry its padding.
  const std::uint64_t span = (rows - 1) * stride + rowBytes;
  if (pixelOffset > *size || span > *size - pixelOffset) return Refuse(store, kFileReadFailedText);

  ImportPicture picture;
  picture.width = std::uint32_t(w);
  picture.height = std::uint32_t(rows);
  picture.pixels = AllocBlockBuffer(store.ui(), 4 * w * rows);
  if (!picture.pixels) return std::nullopt;

  const bool bottomUp = height > 0;
  std::uint8_t* out = picture.pixels.data();
  const std::size_t outRow = std::size_t(4 * w);
  if (bytesPerPixel == 4) {
    // 32-bit rows need no padding: the file's rows are the pixels' rows.
    if (!fs.ReadAt(file.get(), out, std::size_t(span), pixelOffset)) return Refuse(store, kFileReadFailedText);
    if (masks) {
      ApplyMasks(out, w * rows, *masks);
    } else {
      // Without bit fields most writers leave the fourth byte 0 ("unused"): a file
      // whose fourth bytes are all 0 is opaque; any other is taken as alpha.
      bool anyAlpha = false;
      for (std::uint64_t i = 3; i < 4 * w * rows && !anyAlpha; i += 4) anyAlpha = out[i] != 0;
      if (!anyAlpha)
        for (std::uint64_t i = 3; i < 4 * w * rows; i += 4) out[i] = 255;
    }
    if (bottomUp) {
      Buffer swap = AllocBlockBuffer(store.ui(), outRow);
      if (!swap) return std::nullopt;
      for (std::uint64_t i = 0; i < rows / 2; ++i) {
        std::uint8_t* a = out + i * outRow;
        std::uint8_t* b = out + (rows - 1 - i) * outRow;
        std::memcpy(swap.data(), a, outRow);
        std::memcpy(a, b, outRow);
        std::memcpy(b, swap.data(), outRow);
      }
    }
    return picture;
  }

  Buffer raw = AllocBlockBuffer(store.ui(), span);
  if (!raw) return std::nullopt;
  if (!fs.ReadAt(file.get(), raw.data(), std::size_t(span), pixelOffset)) return Refuse(store, kFileReadFailedText);
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint8_t* src = raw.data() + (bottomUp ? rows - 1 - y : y) * stride;
    std::uint8_t* dst = out + y * outRow;
    for (std::uint64_t x = 0; x < w; ++x, src += 3, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
  }
  return picture;
}

bool WriteBitmapFile(FileSystem& files, std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height, const std::filesystem::path& path, int bits) {
  if (bits != 24 && bits != 32) return false;
  const std::uint64_t bytesPerPixel = std::uint64_t(bits) / 8;
  const std::uint64_t rowBytes = std::uint64_t(width) * bytesPerPixel;
  const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
  const std::uint64_t pixelBytes = rowBytes * height;
  const std::uint64_t fileSize = kBmpHeaderSize + stride * height;
  if (pixels.size() < pixelBytes || fileSize > 0xFFFFFFFFu || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
    return false;

  std::uint8_t h[kBmpHeaderSize] = {'B', 'M'};
  StoreLE32(h + 2, std::uint32_t(fileSize));
  StoreLE32(h + 10, std::uint32_t(kBmpHeaderSize));
  StoreLE32(h + 14, 40);
  StoreLE32(h + 18, width);
  StoreLE32(h + 22, std::uint32_t(-std::int32_t(height)));  // negative: top row first
  StoreLE16(h + 26, 1);
  StoreLE16(h + 28, std::uint16_t(bits));
  StoreLE32(h + 34, std::uint32_t(fileSize - kBmpHeaderSize));
  StoreLE32(h + 38, 2834);
  StoreLE32(h + 42, 2834);

  FileHandle file(files, files.Create(path));
  if (!file.valid()) return false;
  if (!files.WriteAt(file.get(), h, sizeof h, 0)) return false;
  if (stride == rowBytes) {
    return pixelBytes == 0 || files.WriteAt(file.get(), pixels.data(), std::size_t(pixelBytes), kBmpHeaderSize);
  }
  // 24-bit rows of a width that is not a multiple of 4 get their padding here;
  // written in slices of rows so no copy of the whole picture is needed.
  constexpr std::uint64_t kSlice = 1 << 20;
  const std::uint64_t rowsPerSlice = stride >= kSlice ? 1 : kSlice / stride;
  Buffer slice = Buffer::TryAllocate(rowsPerSlice * stride, true);
  if (!slice) return false;
  for (std::uint64_t y = 0; y < height; y += rowsPerSlice) {
    std::uint64_t n = height - y < rowsPerSlice ? height - y : rowsPerSlice;
    for (std::uint64_t r = 0; r < n; ++r)
      std::memcpy(slice.data() + r * stride, pixels.data() + (y + r) * rowBytes, std::size_t(rowBytes));
    if (!files.WriteAt(file.get(), slice.data(), std::size_t(n * stride), kBmpHeaderSize + y * stride))
      return false;
  }
  return true;
}

}  // namespace qv
