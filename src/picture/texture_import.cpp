/*
 * Turns import pixels into new texture-leaf bytes. BuildTextureData checks the picture against the
 * old leaf's layout, sizes the new leaf, copies the old header, then fills the data either
 * directly (32-bit pixels plus a box-filtered chain from BuildUncompressedLevels) or through a
 * TextureConverter, by default ImportBitmap. ImportBitmap writes the pixels to a scratch BMP, runs
 * the external converter on it, waits, and reads MipDataLength bytes from after the DDS header of
 * its output. MipDataLength and UncompressedChainLength give the byte counts the other functions
 * allocate, check and copy.
 */
#include "picture/texture_import.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "package/alloc.h"
#include "package/store.h"
#include "picture/bitmap.h"
#include "picture/dds_file.h"
#include "picture/texture.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv {

namespace {


bool IsDxtMode(int mode) { return mode == kModeDxt1Alpha || mode == kModeDxt1Opaque || mode == kModeDxt5; }

// The folder as the converter's -o wants it: without a trailing separator.
std::filesystem::path FolderWithoutSeparator(const std::filesystem::path& folder) {
  // Example: "tool/" has an empty filename and a parent path, so it becomes "tool"; "tool" stays
  // as it is.
  return folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
}

}  // namespace

std::uint64_t MipDataLength(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int mode) {
  // DXT1 blocks are 8 bytes and DXT5 blocks 16; any mode other than 5 is counted as DXT1.
  const std::uint64_t blockBytes = mode == kModeDxt5 ? 16 : 8;
  std::uint64_t total = 0;
  // The shift stops at 32, beyond which >> on a 32-bit value is undefined.
  for (std::uint32_t i = 0; i < levels && i < 32; ++i) {
    std::uint64_t w = width >> i, h = height >> i;
    // Counting stops once the width drops under 4, whatever `levels` says.
    if (w < 4) break;
    // A level lower than 4 pixels is still one row of whole blocks in the
    // converter's output; counting w·h bytes would cut its blocks in half.
    std::uint64_t blockRows = h < 4 ? 1 : h / 4;
    // Example: 16 × 8 DXT5 with 3 levels gives 4·2·16 = 128, then 2·1·16 = 32, then 16 for the 4 ×
    // 2 level's one block row: 176 bytes.
    total += w / 4 * blockRows * blockBytes;
  }
  return total;
}

std::uint32_t UncompressedLevels(std::uint32_t stated) { return stated ? stated : 1; }

std::uint64_t UncompressedChainLength(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
  std::uint64_t total = 0;
  // Each level is at least 1 pixel on each side, and levels past 31 are 1 × 1. Example: 4 × 2 with
  // 3 levels gives 32 + 8 + 4 = 44 bytes.
  for (std::uint32_t i = 0; i < levels; ++i)
    total += 4 * std::uint64_t(i < 32 ? std::max(width >> i, 1u) : 1) * (i < 32 ? std::max(height >> i, 1u) : 1);
  return total;
}

void BuildUncompressedLevels(std::span<std::uint8_t> chain, std::uint32_t width, std::uint32_t height,
                             std::uint32_t levels) {
  // A chain that is too short returns without writing anything.
  if (chain.size() < UncompressedChainLength(width, height, levels)) return;
  std::uint8_t* above = chain.data();
  std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  for (std::uint32_t i = 1; i < levels; ++i) {
    const std::uint32_t lw = std::max(w / 2, 1u), lh = std::max(h / 2, 1u);
    // Levels lie back to back: each starts right after the w × h pixels of the level above.
    std::uint8_t* level = above + 4 * std::size_t(w) * h;
    const std::size_t stride = 4 * std::size_t(w);
    for (std::uint32_t y = 0; y < lh; ++y) {
      // At a side of 1 pixel both rows (or both columns) clamp to the same one, so the four-sample
      // mean becomes a mean of two pixels each counted twice.
      const std::uint8_t* r0 = above + std::min(2 * y, h - 1) * stride;
      const std::uint8_t* r1 = above + std::min(2 * y + 1, h - 1) * stride;
      std::uint8_t* out = level + 4 * std::size_t(y) * lw;
      for (std::uint32_t x = 0; x < lw; ++x) {
        const std::size_t x0 = 4 * std::size_t(std::min(2 * x, w - 1));
        const std::size_t x1 = 4 * std::size_t(std::min(2 * x + 1, w - 1));
        // Adding 2 rounds the sum of four to nearest: sums 5 and 6 give 1 and 2.
        for (int c = 0; c < 4; ++c)
          out[4 * x + c] = std::uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
      }
    }
    // The level just written is the source for the next one.
    above = level;
    w = lw;
    h = lh;
  }
}

bool ImportBitmap(Store& store, std::span<std::uint8_t> destination,
                  std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t extraLevels, int mode, std::chrono::milliseconds timeout) {
  // The stem is the fixed scratch name without its terminating null and its 4-character ".bmp".
  constexpr std::string_view kStem(kScratchBitmapName, sizeof kScratchBitmapName - 1 - 4);  // without ".bmp"
  return ImportBitmap(store, destination, pixels, width, height, extraLevels, mode, timeout, kStem);
}

bool ImportBitmap(Store& store, std::span<std::uint8_t> destination,
                  std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t extraLevels, int mode, std::chrono::milliseconds timeout,
                  std::string_view scratchStem, bool keepInput) {
  // Example: 16 × 16 DXT1 with 1 extra level needs 128 + 32 = 160 bytes.
  const std::uint64_t length = MipDataLength(width, height, extraLevels + 1, mode);
  const std::uint64_t pixelCount = std::uint64_t(width) * height;
  // Refuses without a message for a non-DXT mode, a destination shorter than the data to copy, or
  // too few pixels.
  if (!IsDxtMode(mode) || destination.size() < length || pixels.size() / 4 < pixelCount) return false;

  FileSystem& fs = store.files();
  const auto folder = FolderWithoutSeparator(store.toolFolder);
  const auto input = folder / (std::string(scratchStem) + ".bmp");
  // The converter names its output after its input.
  const auto output = folder / (std::string(scratchStem) + ".dds");
  // An output left from an earlier run is removed so it cannot be read as this run's.
  fs.Remove(output);

  // Each failure tells its own cause, naming the file and the system's reason; only
  // a converter that outlives `timeout` is the timeout.
  std::string failure;
  const auto failed = [&failure](const char* text, const std::filesystem::path& path, const std::string& reason) {
    failure = std::string(Tr(text)) + "\n" + PathToUtf8(path) + (reason.empty() ? "" : Tr("：") + reason);
  };
  bool ok;
  if (mode == kModeDxt1Opaque) {
    // No alpha: the converter then makes only opaque blocks.
    Buffer rgb = AllocBlockBuffer(store.ui(), 3 * pixelCount);
    if (!rgb) return false;
    // The 24-bit copy keeps the first 3 bytes of each pixel and drops the fourth.
    for (std::uint64_t i = 0; i < pixelCount; ++i) std::memcpy(rgb.data() + 3 * i, pixels.data() + 4 * i, 3);
    ok = WriteBitmapFile(fs, rgb.span(), width, height, input, 24);
  } else {
    ok = WriteBitmapFile(fs, pixels, width, height, input, 32);
  }
  // Each failure sets the text, and once ok is false the later steps are skipped.
  if (!ok) failed(kConverterInputText, input, SystemErrorText());

  if (ok) {
    const auto program = folder / "Plugins" / kConverterName;
    // Mode 5 asks for DXT5; modes 1 and 2 both ask for DXT1, and the 32-bit or 24-bit input
    // decides whether alpha is kept.
    auto converter = ChildProcess::Start(program,
                                         {"-f", mode == kModeDxt5 ? "DXT5" : "DXT1", PathToUtf8(input),
                                          "-o", PathToUtf8(folder)},
                                         folder);
    if (!converter) {
      ok = false;
      failed(kConverterStartText, program, SystemErrorText());
    } else if (!converter->Wait(timeout)) {
      ok = false;
      // The timeout message carries no file or reason.
      failure = kConverterTimeoutText;
    } else if (!converter->status().Success()) {
      ok = false;
      const ExitStatus& status = converter->status();
      // The exit code when the converter exited, otherwise the signal that ended it.
      failed(kConverterFailedText, program,
             status.exited ? Tr("退出码 ") + std::to_string(status.code)  // English: "exit status "
                           : Tr("信号 ") + std::to_string(status.signal));  // English: "signal "
    }
    // Stop is called on every started converter, also after it exited or timed out.
    if (converter) converter->Stop();
  }
  if (ok) {
    // Read only once the converter has exited: the file is then complete.
    FileHandle file(fs, fs.OpenRead(output));
    auto size = file.valid() ? fs.Size(file.get()) : std::nullopt;
    // The output must hold the DDS header and `length` bytes after it; with length 0 nothing is
    // read.
    ok = size && *size >= kDdsHeaderSize + length &&
         (length == 0 || fs.ReadAt(file.get(), destination.data(), std::size_t(length), kDdsHeaderSize));
    // A file that is too short gets no system reason, since no call failed; an open or read
    // failure gets one.
    if (!ok) failed(kConverterOutputText, output, size && *size < kDdsHeaderSize + length ? "" : SystemErrorText());
  }
  fs.Remove(output);
  // With keepInput the scratch BMP stays for the caller to overwrite or remove.
  if (!keepInput) fs.Remove(input);
  // At most one message per call, told after the scratch files are removed.
  if (!ok) store.ui().Tell(failure);
  return ok;
}

Buffer BuildTextureData(Store& store, std::span<const std::uint8_t> oldLeaf,
                        std::span<const std::uint8_t> pixels, std::uint32_t width,
                        std::uint32_t height, bool importMode, std::chrono::milliseconds timeout) {
  const TextureConverter convert = [&store, timeout](std::span<std::uint8_t> destination,
                                                     std::span<const std::uint8_t> px, std::uint32_t w,
                                                     std::uint32_t h, std::uint32_t extraLevels, int mode) {
    return ImportBitmap(store, destination, px, w, h, extraLevels, mode, timeout);
  };
  return BuildTextureData(store, oldLeaf, pixels, width, height, importMode, convert);
}

Buffer BuildTextureData(Store& store, std::span<const std::uint8_t> oldLeaf,
                        std::span<const std::uint8_t> pixels, std::uint32_t width,
                        std::uint32_t height, bool importMode, const TextureConverter& convert) {
  auto layout = TextureLayout::Read(oldLeaf, store.packageBigEndian);
  // A leaf without a texture header, or too few pixels, gives an empty result without a message.
  if (!layout || pixels.size() / 4 < std::uint64_t(width) * height) return {};
  // Sizes must be powers of two because header byte 2 stores them as exponents.
  if (!std::has_single_bit(width) || !std::has_single_bit(height)) {
    store.ui().Tell(kPictureNotPowerOfTwoText);
    return {};
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    store.ui().Tell(kPictureTooLargeText);
    return {};
  }

  // importMode forces the 32-bit path whatever the old format is.
  const bool uncompressed = layout->mode == kModeUncompressed || importMode;
  std::uint32_t levels = 0;
  std::uint64_t dataLength;
  if (uncompressed) {
    levels = UncompressedLevels(layout->levels);
    dataLength = UncompressedChainLength(width, height, levels);
  } else {
    if (width < 4 || height < 4) {
      store.ui().Tell(kPictureTooSmallText);
      return {};
    }
    // A header that states no levels still gets its top level: without it the
    // texture could no longer be shown.
    levels = layout->levels ? layout->levels : 1;
    dataLength = MipDataLength(width, height, levels, layout->mode);
  }
  // The new leaf's length must fit in 32 bits; anything longer is refused as too large.
  const std::uint64_t total = layout->headerLength + dataLength;
  if (total > 0xFFFFFFFFu) {
    store.ui().Tell(kPictureTooLargeText);
    return {};
  }

  Buffer result = AllocBlockBuffer(store.ui(), total);
  if (!result) return {};
  std::memcpy(result.data(), oldLeaf.data(), layout->headerLength);
  auto data = result.span().subspan(layout->headerLength);
  if (uncompressed) {
    const std::size_t top = 4 * std::size_t(width) * height;
    std::memcpy(data.data(), pixels.data(), top);
    // An unchanged top level keeps the levels stored under it, which need not be
    // box-filtered; any other gets a chain built from it.
    const bool keepLevels = layout->mode == kModeUncompressed && width == layout->width &&
                            height == layout->height && oldLeaf.size() >= total &&
                            std::memcmp(oldLeaf.data() + layout->headerLength, pixels.data(), top) == 0;
    // Example: a format 1 export imported back with the same size and pixels keeps the old lower
    // levels unchanged; any difference in size or pixels, or an old leaf too short for the whole
    // chain, rebuilds them.
    if (keepLevels)
      std::memcpy(data.data() + top, oldLeaf.data() + layout->headerLength + top, std::size_t(dataLength) - top);
    else
      BuildUncompressedLevels(data, width, height, levels);
  } else if (!convert(data, pixels, width, height, levels - 1, layout->mode)) {
    // A failed conversion has already told the user.
    return {};
  } else if (layout->mode == kModeDxt1Opaque) {
    const std::uint64_t count = std::uint64_t(width) * height;
    bool transparent = false;
    // Any alpha below 255 gives a single message; the converter was given 24-bit input, so the
    // alpha is already gone.
    for (std::uint64_t i = 0; i < count && !transparent; ++i) transparent = pixels[4 * i + 3] != 255;
    if (transparent) store.ui().Tell(kAlphaDroppedText);
  }
  // Header byte 1 becomes the 32-bit format so the header matches the new data.
  if (importMode) result.data()[1] = kFormatUncompressed;
  // The low nibble holds the width's exponent and the high nibble the height's. Example: 256 × 64
  // gives 8 + 16·6 = 104.
  result.data()[2] = std::uint8_t(std::countr_zero(width) + 16 * std::countr_zero(height));
  return result;
}

}  // namespace qv
