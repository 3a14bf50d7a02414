// Pictures to import in any of the formats the tool reads (BMP, PNG, TGA, DDS),
// and what the format readers share.
//
// Every reader gives import pixels (picture/bitmap.h: blue, green, red, alpha,
// rows from the top down) or says why it refuses the file; only the caller tells
// the user, with the file's name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "picture/bitmap.h"

namespace qv {

struct Store;

enum class PictureFormat { Bmp, Png, Tga, Dds };

// Refusals of the PNG, TGA and DDS readers, filled with the file's name first.
// English: "%s\nThe file is damaged or cut short and cannot be read!"
inline constexpr char kPictureDamagedText[] = "%s\n文件已损坏或不完整，无法读取！\n ";
// English: "%s\nis %s; only %s are supported!"
inline constexpr char kPictureUnsupportedText[] = "%s\n是%s，仅支持%s！\n ";
// English: "%s\nThe picture is %u×%u; the texture is %u×%u!"
inline constexpr char kPictureSizeText[] = "%s\n图片大小为%u×%u，纹理为%u×%u，大小不相符！\n ";
// English: "%s\nThe picture is %u×%u, too large (at most %u×%u)!"
inline constexpr char kPictureOversizeText[] = "%s\n图片为%u×%u，尺寸过大（最大%u×%u）！\n ";

// Pixels at most a new-format reader decodes (a 8192 × 8192 picture): a small
// compressed file may claim any size.
inline constexpr std::uint64_t kMaxReadPixelBytes = std::uint64_t(256) << 20;
inline constexpr std::uint32_t kMaxReadSide = 8192;

enum class PictureProblem {
  None,
  Damaged,      // cut short, a length or offset past the end, bad compressed data
  Unsupported,  // `what` says what the file is, `supported` what would be read
  TooLarge,     // the stated size is over the reader's limit, or no memory
};

// What a reader gives: the picture, or the problem and its words.
struct PictureRead {
  PictureProblem problem = PictureProblem::Damaged;
  ImportPicture picture;  // pixels only when problem is None
  std::string what;       // Unsupported: e.g. "16位色的tga图片"
  std::string supported;  // Unsupported: e.g. "24位色和32位色的tga图片"
  std::uint32_t width = 0, height = 0;  // TooLarge: the stated size

  static PictureRead Refused(PictureProblem problem) {
    PictureRead r;
    r.problem = problem;
    return r;
  }
  static PictureRead Unsupported(std::string what, std::string supported) {
    PictureRead r = Refused(PictureProblem::Unsupported);
    r.what = std::move(what);
    r.supported = std::move(supported);
    return r;
  }
  static PictureRead Oversize(std::uint32_t width, std::uint32_t height) {
    PictureRead r = Refused(PictureProblem::TooLarge);
    r.width = width;
    r.height = height;
    return r;
  }
};

// A pixel buffer for a picture of width × height, or TooLarge when either side is
// 0 or over kMaxReadSide or no memory can be had. Sizes in 64 bits.
PictureRead StartPicture(std::uint32_t width, std::uint32_t height);

// The format of a file by its first bytes ("BM", the PNG signature, "DDS "), or by
// the name's extension for TGA, which has no signature; nullopt for anything else.
std::optional<PictureFormat> DetectPictureFormat(std::span<const std::uint8_t> head,
                                                 const std::filesystem::path& name);

// The format an export or a batch file name asks for by its extension (any case):
// .bmp .png .tga .dds; nullopt for another or none.
std::optional<PictureFormat> PictureFormatOfExtension(const std::filesystem::path& name);

// "bmp", "png", "tga", "dds".
const char* PictureExtension(PictureFormat format);

// The message for a refusal, naming the file.
std::string PictureRefusalText(const std::filesystem::path& path, const PictureRead& read);

// Reads a picture to import, as ReadImportBitmap does for BMP (a BMP file, and any
// file that is none of the others, goes through ReadImportBitmap, with its
// messages). PNG, TGA and DDS files (a DDS decoded from its top level) are read
// whole; their refusals, and a size other than `expected`, are told with the
// texts above naming the file. Every refusal is told once through store.ui() and
// gives nullopt. Thread-compatible: one call per Store at a time.
std::optional<ImportPicture> ReadImportPicture(Store& store, const std::filesystem::path& path,
                                               std::optional<PictureSize> expected);

}  // namespace qv
