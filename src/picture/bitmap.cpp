#include "picture/bitmap.h"

#include <cstring>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "platform/files.h"

namespace qv {

namespace {

constexpr std::uint64_t kBmpHeaderSize = 54;
constexpr std::uint64_t kMaxPixelBytes = 0xFFFFFFFFu;
constexpr std::uint64_t kMaxSide = 32768;  // a texture's size nibble says at most 2^15

std::optional<ImportPicture> Refuse(Store& store, const char* text) {
  store.ui().Tell(text);
  return std::nullopt;
}

}  // namespace

std::optional<ImportPicture> ReadImportBitmap(Store& store, const std::filesystem::path& path,
                                              std::optional<PictureSize> expected) {
  FileSystem& fs = store.files();
  FileHandle file(fs, fs.OpenRead(path));
  if (!file.valid()) return Refuse(store, kFileReadFailedText);
  auto size = fs.Size(file.get());
  if (!size || *size < 2) return Refuse(store, kFileReadFailedText);

  std::uint8_t header[kBmpHeaderSize];
  std::size_t have = *size < kBmpHeaderSize ? std::size_t(*size) : std::size_t(kBmpHeaderSize);
  if (!fs.ReadAt(file.get(), header, have, 0)) return Refuse(store, kFileReadFailedText);
  if (LoadLE16(header) != 0x4D42) return Refuse(store, kNotBmpText);
  if (have < kBmpHeaderSize) return Refuse(store, kFileReadFailedText);

  const std::uint32_t pixelOffset = LoadLE32(header + 10);
  const std::int32_t width = std::int32_t(LoadLE32(header + 18));
  const std::int32_t height = std::int32_t(LoadLE32(header + 22));
  // Bit count in the low half, low half of the compression in the high half: only
  // uncompressed 24- and 32-bit files give exactly 24 or 32.
  const std::uint32_t depthWord = LoadLE32(header + 28);
  if (depthWord != 24 && depthWord != 32) return Refuse(store, kBmpDepthText);

  const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
  if (expected && (std::int64_t(width) != std::int64_t(expected->width) || rows != expected->height))
    return Refuse(store, kBmpSizeMismatchText);
  if (width <= 0 || rows == 0) return Refuse(store, kFileReadFailedText);
  const std::uint64_t w = std::uint64_t(width);
  if (w > kMaxSide || rows > kMaxSide || 4 * w * rows > kMaxPixelBytes)
    return Refuse(store, kPictureTooLargeText);

  const std::uint64_t bytesPerPixel = depthWord / 8;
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
