// New texture-leaf bytes from import pixels, compressing through the converter
// program Plugins/texconv in the tool folder.
//
// The converter is started as
//   <toolFolder>/Plugins/texconv -f DXT1|DXT5 <toolFolder>/Wexa_temp.bmp -o <toolFolder>
// (an argument vector, no shell), with the tool folder as working folder. It writes
// <toolFolder>/Wexa_temp.dds: a 128-byte DDS header, then the mipmap levels, largest
// first, in whole 4 × 4 blocks. Both scratch names are fixed, so only one import
// may run at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/buffer.h"

namespace qv {

struct Store;

inline constexpr char kScratchBitmapName[] = "Wexa_temp.bmp";
inline constexpr char kScratchTextureName[] = "Wexa_temp.dds";
// The converter's file name in the Plugins folder.
#ifdef _WIN32
inline constexpr char kConverterName[] = "texconv.exe";
#else
inline constexpr char kConverterName[] = "texconv";
#endif
inline constexpr char kConverterTimeoutText[] = "BMP转换DDS发生超时错误！";
// The converter's other failures, each followed by the file and the reason.
// English: "BMP to DDS failed: the scratch picture could not be written"
inline constexpr char kConverterInputText[] = "BMP转换DDS失败：临时图片无法写入";
// English: "BMP to DDS failed: the converter could not be started"
inline constexpr char kConverterStartText[] = "BMP转换DDS失败：转换程序无法启动";
// English: "BMP to DDS failed: the converter reported an error"
inline constexpr char kConverterFailedText[] = "BMP转换DDS失败：转换程序出错";
// English: "BMP to DDS failed: the converter's output could not be read or is too short"
inline constexpr char kConverterOutputText[] = "BMP转换DDS失败：转换结果无法读取或不完整";
// The size byte can only state powers of two.
inline constexpr char kPictureNotPowerOfTwoText[] = "图片宽高必须是2的整数次幂！\n ";
// A DXT texture stores whole 4 × 4 blocks.
inline constexpr char kPictureTooSmallText[] = "压缩纹理的图片宽高不能小于4！\n ";

// Told once per imported picture whose transparency an opaque DXT1 texture drops;
// the import goes on.
// English: "This frame does not support transparency; the transparent parts were removed"
inline constexpr char kAlphaDroppedText[] = "该帧不支持透明，透明部分已去除";

inline constexpr std::chrono::milliseconds kConverterTimeout{5500};

// Bytes of the first `levels` mipmap levels of a DXT texture of width × height as
// the converter stores them: level i counts while width >> i is at least 4; it holds
// (width >> i) · (height >> i) / 2 bytes for DXT1 (modes 1, 2) and twice that for
// DXT5 (mode 5), and at least one row of blocks (8 or 16 bytes per 4 columns) when
// it is lower than 4 pixels. Width and height are powers of two.
std::uint64_t MipDataLength(std::uint32_t width, std::uint32_t height, std::uint32_t levels, int mode);

// Levels of a 32-bit (format 1) texture whose header states `stated` levels: all
// of them, at least the top level. Each level halves both sides, down to 1, so a
// chain may end in several 1 × 1 levels; the game reads as many as the header says.
std::uint32_t UncompressedLevels(std::uint32_t stated);

// Bytes of the first `levels` levels of a 32-bit texture of width × height: 4 bytes
// per pixel, each level max(1, w >> i) × max(1, h >> i).
std::uint64_t UncompressedChainLength(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// Fills the levels after the top level of a 32-bit chain in place: each pixel of a
// level is the mean of the 2 × 2 pixels it covers in the level above (2 × 1 or
// 1 × 2 where that level is 1 pixel wide or high), rounded to nearest, per channel,
// the converter's filter for its DXT levels. `chain` holds UncompressedChainLength
// bytes with the top level first.
void BuildUncompressedLevels(std::span<std::uint8_t> chain, std::uint32_t width, std::uint32_t height,
                             std::uint32_t levels);

// Compresses `pixels` (import layout, width·height·4 bytes) to (extraLevels + 1)
// mipmap levels in `mode` (1: DXT1 keeping one-bit alpha, from a 32-bit scratch
// file; 2: DXT1 without alpha, from a 24-bit one; 5: DXT5, 32-bit) and copies
// MipDataLength bytes of the converter's output into `destination`.
//
// Waits for the converter to exit, at most `timeout`; past that it is stopped. On
// any failure (scratch file not written, converter missing, failing, stopped, or
// output shorter than the length to read) shows its own text (kConverterInputText,
// kConverterStartText, kConverterTimeoutText only for a converter stopped at the
// timeout, kConverterFailedText, kConverterOutputText) with the file and the
// system's reason, and returns false; `destination` then holds nothing meaningful. Both scratch files are
// deleted before it returns, the output also before the converter starts.
// `destination` must hold MipDataLength bytes.
bool ImportBitmap(Store& store, std::span<std::uint8_t> destination,
                  std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t extraLevels, int mode,
                  std::chrono::milliseconds timeout = kConverterTimeout);

// The same with scratch files of the stem `scratchStem` (stem + ".bmp" in, stem +
// ".dds" out, in the tool folder) instead of the fixed names, so that several
// conversions may run at once, each with a stem of its own. Thread-safe when the
// stems differ and store.ui() and store.files() may be called from the calling
// thread; reads only store.toolFolder otherwise. With `keepInput` the scratch
// input stays for the caller's next conversion, which writes it over (cheaper than
// making a new file each time); the caller deletes it when done.
bool ImportBitmap(Store& store, std::span<std::uint8_t> destination,
                  std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t extraLevels, int mode, std::chrono::milliseconds timeout,
                  std::string_view scratchStem, bool keepInput = false);

// What BuildTextureData compresses with: ImportBitmap's arguments after the store,
// the same contract (true with MipDataLength bytes in the destination; false after
// telling the user).
using TextureConverter =
    std::function<bool(std::span<std::uint8_t> destination, std::span<const std::uint8_t> pixels,
                       std::uint32_t width, std::uint32_t height, std::uint32_t extraLevels, int mode)>;

// New bytes for a texture leaf whose bytes are `oldLeaf`, from a picture of
// width × height (`pixels` in import layout). The old leaf's header (its length,
// levels, encoding) is kept:
// - uncompressed, when the old texture is (format 1) or `importMode` is on: the
//   4·w·h pixel bytes after the old header, then the lower levels the header
//   states (UncompressedLevels) built by BuildUncompressedLevels, since the game
//   reads every level its header announces; with `importMode` the format byte
//   becomes 1. A format 1 picture of the texture's own size whose pixels are its
//   top level as stored keeps the old leaf's lower levels when it holds them all:
//   an export imported back changes nothing;
// - otherwise the converter's output for as many levels as header byte 0's high
//   nibble says (at least the top level), in the old texture's DXT mode.
// Header byte 2 states the picture's size, so a forced or batch import of another
// size resizes the texture.
//
// A picture with any alpha below 255 going into an opaque DXT1 texture (mode 2)
// is imported without it and kAlphaDroppedText is told once.
//
// Refusals (shown through store.ui(); the result is then empty and the caller
// leaves the leaf as it was): kPictureNotPowerOfTwoText, kPictureTooSmallText (DXT
// under 4 × 4), kPictureTooLargeText, the converter's kConverterTimeoutText, and
// allocation failures. An `oldLeaf` without a texture header gives an empty result
// without a message (callers read its TextureLayout first).
//
// The result's size() is the new leaf's length; the caller owns it.
Buffer BuildTextureData(Store& store, std::span<const std::uint8_t> oldLeaf,
                        std::span<const std::uint8_t> pixels, std::uint32_t width,
                        std::uint32_t height, bool importMode,
                        std::chrono::milliseconds timeout = kConverterTimeout);

// The same, compressing through `convert` in place of ImportBitmap (a batch import
// hands in results it had converted ahead on several converters).
Buffer BuildTextureData(Store& store, std::span<const std::uint8_t> oldLeaf,
                        std::span<const std::uint8_t> pixels, std::uint32_t width,
                        std::uint32_t height, bool importMode, const TextureConverter& convert);

}  // namespace qv
