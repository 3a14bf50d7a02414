/*
 * Picks a reader for a picture to import and holds what the readers share. ReadImportPicture reads
 * up to the first 8 bytes, and DetectPictureFormat names the format from them or from a .tga name.
 * BMP files and unrecognised files go to ReadImportBitmap. PNG, TGA and DDS files are read whole
 * and handed to their decoder, which builds its pixel buffer through StartPicture. Each refusal
 * becomes one message through PictureRefusalText and store.ui().
 */
#include "picture/picture_file.h"

#include <cstdio>
#include <cstring>

#include "package/alloc.h"
#include "package/store.h"
#include "picture/dds_file.h"
#include "picture/png_file.h"
#include "picture/tga_file.h"
#include "platform/files.h"
#include "text/translate.h"

namespace qv {

namespace {

// Lowercases ASCII letters only and keeps the dot, so "Sky.DDS" gives ".dds".
std::string LowerExtension(const std::filesystem::path& name) {
  std::string ext = name.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

template <typename... Args>
std::string Format(const char* pattern, Args... args) {
  // A zero-size snprintf returns the length the text needs; a negative result (an encoding error)
  // leaves the text empty.
  const int n = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(n > 0 ? std::size_t(n) : 0, '\0');
  // The extra byte lets snprintf write its closing zero into the string's own terminator slot.
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

}  // namespace

PictureRead StartPicture(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return PictureRead::Refused(PictureProblem::Damaged);
  // Counted in 64 bits: 8192 × 8192 gives 268435456 bytes, exactly kMaxReadPixelBytes, so that
  // size is still accepted.
  const std::uint64_t bytes = 4 * std::uint64_t(width) * height;
  if (width > kMaxReadSide || height > kMaxReadSide || bytes > kMaxReadPixelBytes)
    return PictureRead::Oversize(width, height);
  PictureRead read;
  read.picture.pixels = Buffer::TryAllocate(bytes);
  // A failed allocation is refused as TooLarge with the stated size, like a size over the limits.
  if (!read.picture.pixels) return PictureRead::Oversize(width, height);
  read.problem = PictureProblem::None;
  read.picture.width = width;
  read.picture.height = height;
  return read;
}

std::optional<PictureFormat> DetectPictureFormat(std::span<const std::uint8_t> head,
                                                 const std::filesystem::path& name) {
  static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  // Signatures are checked before the name, so a file named .tga that starts with "BM" is read as
  // a BMP.
  if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return PictureFormat::Bmp;
  if (head.size() >= 8 && std::memcmp(head.data(), kPngSignature, 8) == 0) return PictureFormat::Png;
  if (head.size() >= 4 && std::memcmp(head.data(), "DDS ", 4) == 0) return PictureFormat::Dds;
  if (LowerExtension(name) == ".tga") return PictureFormat::Tga;
  return std::nullopt;
}

std::optional<PictureFormat> PictureFormatOfExtension(const std::filesystem::path& name) {
  const std::string ext = LowerExtension(name);
  if (ext == ".bmp") return PictureFormat::Bmp;
  if (ext == ".png") return PictureFormat::Png;
  if (ext == ".tga") return PictureFormat::Tga;
  if (ext == ".dds") return PictureFormat::Dds;
  return std::nullopt;
}

const char* PictureExtension(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png: return "png";
    case PictureFormat::Tga: return "tga";
    case PictureFormat::Dds: return "dds";
    // Bmp and any other value give "bmp".
    case PictureFormat::Bmp: break;
  }
  return "bmp";
}

std::string PictureRefusalText(const std::filesystem::path& path, const PictureRead& read) {
  const std::string name = path.filename().string();
  switch (read.problem) {
    case PictureProblem::Unsupported:
      return Format(Tr(kPictureUnsupportedText), name.c_str(), Tr(read.what).c_str(), Tr(read.supported).c_str());
    case PictureProblem::TooLarge:
      return Format(Tr(kPictureOversizeText), name.c_str(), read.width, read.height, kMaxReadSide, kMaxReadSide);
    case PictureProblem::Damaged:
    // None gives the damaged text too.
    case PictureProblem::None: break;
  }
  return Format(Tr(kPictureDamagedText), name.c_str());
}

std::optional<ImportPicture> ReadImportPicture(Store& store, const std::filesystem::path& path,
                                               std::optional<PictureSize> expected) {
  FileSystem& fs = store.files();
  std::uint8_t head[8] = {};
  {
    FileHandle file(fs, fs.OpenRead(path));
    auto size = file.valid() ? fs.Size(file.get()) : std::nullopt;
    // A file under 8 bytes leaves the rest of `head` zero; a failed read zeroes it all, so only
    // the .tga name can still be recognised.
    const std::size_t have = size ? std::size_t(*size < 8 ? *size : 8) : 0;
    if (have && !fs.ReadAt(file.get(), head, have, 0)) std::memset(head, 0, sizeof head);
  }
  const auto format = DetectPictureFormat(head, path);
  if (!format) {
    // A file named .png or .dds without its signature is a damaged one of those,
    // not a BMP.
    const auto named = PictureFormatOfExtension(path);
    if (named == PictureFormat::Png || named == PictureFormat::Dds) {
      store.ui().Tell(PictureRefusalText(path, PictureRead::Refused(PictureProblem::Damaged)));
      return std::nullopt;
    }
  }
  // Without a recognised format the file goes to the bitmap reader, which gives its own messages.
  if (!format || *format == PictureFormat::Bmp) return ReadImportBitmap(store, path, expected);

  ReadFileResult file = ReadWholeFile(fs, path);
  if (file.status == ReadFileStatus::NoMemory) {
    ShowAllocFailure(store.ui(), file.size);
    return std::nullopt;
  }
  if (file.status != ReadFileStatus::Ok) {
    store.ui().Tell(kFileReadFailedText);
    return std::nullopt;
  }
  // Only the first file.size bytes are read as the file.
  const std::span<const std::uint8_t> bytes(file.bytes.data(), std::size_t(file.size));
  PictureRead read = *format == PictureFormat::Png   ? DecodePng(bytes)
                     : *format == PictureFormat::Tga ? DecodeTga(bytes)
                                                     : DecodeDds(bytes);
  if (read.problem != PictureProblem::None) {
    store.ui().Tell(PictureRefusalText(path, read));
    return std::nullopt;
  }
  // Both sides must match `expected`; a picture of the right area but another shape is still
  // refused.
  if (expected && (read.picture.width != expected->width || read.picture.height != expected->height)) {
    store.ui().Tell(Format(Tr(kPictureSizeText), path.filename().string().c_str(), read.picture.width,
                           read.picture.height, expected->width, expected->height));
    return std::nullopt;
  }
  return std::move(read.picture);
}

}  // namespace qv
