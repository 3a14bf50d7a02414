/*
 * Moves picture files into and out of texture leaves. ImportPictureFile reads the old leaf's
 * layout first; with importMode off, a file that starts with "DDS " and parses to the texture's
 * format and size is copied level by level through DdsIntoLeaf, and any other file goes through
 * ReadImportPicture and BuildTextureData. DdsFileFillsTexture applies the same DDS tests without
 * importing, and also requires every level the leaf stores. TextureDdsFile and EncodePictureFile
 * go the other way, wrapping a leaf's stored levels in a DDS file, or pixels in PNG or TGA.
 */
#include "picture/texture_file.h"

#include <algorithm>
#include <cstring>

#include "package/alloc.h"
#include "package/store.h"
#include "picture/dds_file.h"
#include "picture/png_file.h"
#include "picture/texture_import.h"
#include "picture/tga_file.h"
#include "platform/files.h"

namespace qv {

namespace {

// Maps a decoder mode to the DDS format its stored bytes already have; any other value gives
// nullopt, which makes both DDS paths refuse.
std::optional<DdsFormat> DdsFormatOf(int mode) {
  switch (mode) {
    case kModeUncompressed: return DdsFormat::Bgra32;
    case kModeDxt1Alpha:
    case kModeDxt1Opaque: return DdsFormat::Dxt1;
    case kModeDxt5: return DdsFormat::Dxt5;
  }
  return std::nullopt;
}

// Levels of a texture's stored data: format 1 every level its header states (at
// least one); a DXT texture the levels its header states (at least one) that are
// 4 pixels wide.
std::uint32_t StoredLevels(const TextureLayout& layout) {
  // Format 1 keeps every stated level, since its chain goes down to 1 × 1.
  if (layout.mode == kModeUncompressed) return UncompressedLevels(layout.levels);
  std::uint32_t levels = 0;
  // A header stating zero levels still counts its top level. Example: width 16 with 5 stated
  // levels counts widths 16, 8 and 4, and width 2 stops the count at 3. Only the width is tested,
  // and the cap of 16 bounds the shift.
  const std::uint32_t stated = layout.levels ? layout.levels : 1;
  while (levels < stated && levels < 16 && (layout.width >> levels) >= 4) ++levels;
  return levels;
}

// The DDS file's data as the leaf's, when the file has the texture's format and
// size: the old header, then the levels; missing ones from the converter.
Buffer DdsIntoLeaf(Store& store, std::span<const std::uint8_t> oldLeaf, const TextureLayout& layout,
                   const DdsImage& dds, std::span<const std::uint8_t> ddsFile, const TextureConverter& convert) {
  const std::uint32_t levels = StoredLevels(layout);
  // When the file has fewer levels than the leaf stores, the whole chain is built from the file's
  // top level and then overwritten by the file's own levels in order.
  if (dds.levels.size() < levels) {
    // Lower levels are made from the top level; the file's own levels then
    // replace the made ones.
    PictureRead top = DecodeDds(ddsFile);
    // Any decoding problem ends the import with an empty buffer.
    if (top.problem != PictureProblem::None) return {};
    Buffer built =
        BuildTextureData(store, oldLeaf, top.picture.pixels.span(), layout.width, layout.height, false, convert);
    if (!built) return {};
    std::size_t at = layout.headerLength;
    for (const auto level : dds.levels) {
      // Stops at the first level that would run past the built buffer, so writing stays inside
      // `built`.
      if (at + level.size() > built.size()) break;
      std::memcpy(built.data() + at, level.data(), level.size());
      at += level.size();
    }
    return built;
  }
  // With enough file levels the leaf becomes the old header followed by exactly `levels` of the
  // file's levels; any further file levels are dropped.
  std::uint64_t total = layout.headerLength;
  for (std::uint32_t i = 0; i < levels; ++i) total += dds.levels[i].size();
  Buffer result = AllocBlockBuffer(store.ui(), total);
  if (!result) return {};
  // The old header is copied unchanged, so its level count and size byte stay as they were; the
  // size already matched.
  std::memcpy(result.data(), oldLeaf.data(), layout.headerLength);
  std::size_t at = layout.headerLength;
  for (std::uint32_t i = 0; i < levels; ++i) {
    std::memcpy(result.data() + at, dds.levels[i].data(), dds.levels[i].size());
    at += dds.levels[i].size();
  }
  return result;
}

// Whether a DDS file has the texture's format and size (the data go in as they are).
bool DdsMatchesTexture(const DdsImage& dds, const TextureLayout& layout) {
  // A Bgra32 file also needs its alpha flag set; DXT files match on format and size alone.
  const auto format = DdsFormatOf(layout.mode);
  return format && dds.format == *format && (dds.format != DdsFormat::Bgra32 || dds.alpha) &&
         dds.width == layout.width && dds.height == layout.height;
}

// Whether the file starts with "DDS " (only then is it read whole here).
bool StartsAsDds(FileSystem& files, const std::filesystem::path& path) {
  // Only the first 4 bytes are read; a file that cannot be opened or read counts as not DDS.
  FileHandle file(files, files.OpenRead(path));
  std::uint8_t head[4];
  return file.valid() && files.ReadAt(file.get(), head, sizeof head, 0) && std::memcmp(head, "DDS ", 4) == 0;
}

}  // namespace

Buffer ImportPictureFile(Store& store, std::span<const std::uint8_t> oldLeaf, const std::filesystem::path& path,
                         std::optional<PictureSize> expected, bool importMode, bool* pictureRead) {
  const TextureConverter convert = [&store](std::span<std::uint8_t> destination, std::span<const std::uint8_t> px,
                                            std::uint32_t w, std::uint32_t h, std::uint32_t extraLevels, int mode) {
    return ImportBitmap(store, destination, px, w, h, extraLevels, mode);
  };
  return ImportPictureFile(store, oldLeaf, path, expected, importMode, convert, pictureRead);
}

Buffer ImportPictureFile(Store& store, std::span<const std::uint8_t> oldLeaf, const std::filesystem::path& path,
                         std::optional<PictureSize> expected, bool importMode, const TextureConverter& convert,
                         bool* pictureRead) {
  // Cleared first so every early return reports that no picture was read.
  if (pictureRead) *pictureRead = false;
  const auto layout = TextureLayout::Read(oldLeaf, store.packageBigEndian);
  // A leaf without a texture header gives an empty buffer with no message.
  if (!layout) return {};
  // In import mode the leaf becomes uncompressed, so a DDS file is never copied as it is and takes
  // the picture path below.
  if (!importMode && StartsAsDds(store.files(), path)) {
    ReadFileResult file = ReadWholeFile(store.files(), path);
    const std::span<const std::uint8_t> bytes(file.bytes.data(), std::size_t(file.size));
    // A DDS file that fails to read, parse or match falls through to ReadImportPicture like any
    // other file.
    if (file.status == ReadFileStatus::Ok) {
      const DdsParse parse = ParseDds(bytes);
      if (parse.refusal.problem == PictureProblem::None && DdsMatchesTexture(parse.image, *layout)) {
        if (pictureRead) *pictureRead = true;
        // pictureRead is set before the copy, so it stays true even when DdsIntoLeaf fails.
        return DdsIntoLeaf(store, oldLeaf, *layout, parse.image, bytes, convert);
      }
    }
  }
  auto picture = ReadImportPicture(store, path, expected);
  if (!picture) return {};
  if (pictureRead) *pictureRead = true;
  return BuildTextureData(store, oldLeaf, picture->pixels.span(), picture->width, picture->height, importMode,
                          convert);
}

// The same tests as ImportPictureFile's DDS path, plus enough file levels that DdsIntoLeaf needs
// no converter.
bool DdsFileFillsTexture(FileSystem& files, const std::filesystem::path& path, const TextureLayout& layout) {
  if (!StartsAsDds(files, path)) return false;
  ReadFileResult file = ReadWholeFile(files, path);
  if (file.status != ReadFileStatus::Ok) return false;
  const DdsParse parse = ParseDds({file.bytes.data(), std::size_t(file.size)});
  return parse.refusal.problem == PictureProblem::None && DdsMatchesTexture(parse.image, layout) &&
         parse.image.levels.size() >= StoredLevels(layout);
}

Buffer TextureDdsFile(std::span<const std::uint8_t> leaf, const TextureLayout& layout) {
  const auto format = DdsFormatOf(layout.mode);
  // A leaf shorter than its stored size yields nothing, so an exported top level is always whole.
  if (!format || leaf.size() < layout.storedSize) return {};
  std::uint32_t levels = 0;
  std::uint64_t bytes = 0;
  // Example: DXT1 16 × 8 with 5 stated levels stores 3 (widths 16, 8, 4). The loop adds level
  // sizes while they fit in the leaf, and for format 1 it ends once both sides have shifted to 0.
  const std::uint32_t stored = StoredLevels(layout);
  // A DDS file's levels end at 1 × 1; a format 1 header may state more.
  while (levels < stored && levels < 32 && ((layout.width | layout.height) >> levels) != 0) {
    const std::uint64_t size =
        DdsLevelSize(*format, std::max(layout.width >> levels, 1u), std::max(layout.height >> levels, 1u));
    // A level that would run past the leaf ends the count; the levels before it are still
    // exported.
    if (layout.headerLength + bytes + size > leaf.size()) break;
    bytes += size;
    ++levels;
  }
  // Zero when no level counts, for example a DXT texture under 4 pixels wide.
  if (levels == 0) return {};
  return EncodeDds(*format, layout.width, layout.height, levels, leaf.subspan(layout.headerLength, std::size_t(bytes)));
}

Buffer EncodePictureFile(PictureFormat format, std::span<const std::uint8_t> pixels, std::uint32_t width,
                         std::uint32_t height) {
  switch (format) {
    case PictureFormat::Png: return EncodePng(pixels, width, height);
    case PictureFormat::Tga: return EncodeTga(pixels, width, height);
    // BMP and DDS are not encoded here and give an empty buffer.
    case PictureFormat::Bmp:
    case PictureFormat::Dds: break;
  }
  return {};
}

}  // namespace qv
