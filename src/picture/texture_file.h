// Texture leaves to and from the picture files the tool reads and writes: the
// import of a BMP, PNG, TGA or DDS file into a texture leaf, and the files of an
// export (PNG, TGA, and DDS holding the texture's own stored data).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "picture/bitmap.h"
#include "picture/picture_file.h"
#include "picture/texture.h"
#include "picture/texture_import.h"
#include "platform/buffer.h"

namespace qv {

class FileSystem;
struct Store;

// New bytes for the texture leaf `oldLeaf` from the picture file at `path`, as
// BuildTextureData makes them from ReadImportPicture's pixels (`expected`: the
// size a single import requires; none for forced and batch imports) — except a
// DDS file whose format is the texture's (DXT1 for format 6, DXT5 for the DXT5
// formats, 32-bit BGRA with alpha for format 1) and whose size is the texture's,
// with `importMode` off: its data go into the leaf as they are, top level and as
// many mipmap levels as the texture's header states (counted as BuildTextureData
// counts them); levels the file lacks are made from its top level as
// BuildTextureData makes them. The header is kept. Every refusal is told once through store.ui()
// and gives an empty buffer; the caller then leaves the leaf unchanged.
// `pictureRead` (may be null) is set to whether the file was read as a picture
// (false for its refusals, true also when the conversion failed after it).
// Same threading as BuildTextureData (one import at a time: fixed scratch names).
Buffer ImportPictureFile(Store& store, std::span<const std::uint8_t> oldLeaf, const std::filesystem::path& path,
                         std::optional<PictureSize> expected, bool importMode, bool* pictureRead = nullptr);

// The same, compressing through `convert` in place of ImportBitmap (a batch import
// hands in results it had converted ahead).
Buffer ImportPictureFile(Store& store, std::span<const std::uint8_t> oldLeaf, const std::filesystem::path& path,
                         std::optional<PictureSize> expected, bool importMode, const TextureConverter& convert,
                         bool* pictureRead = nullptr);

// Whether ImportPictureFile (importMode off) puts the file at `path` into a
// texture of `layout` without any conversion: a DDS file of the texture's format
// and size holding every level the texture stores. False for any other file and
// when it cannot be read; tells nobody. Thread-safe when `files` is.
bool DdsFileFillsTexture(FileSystem& files, const std::filesystem::path& path, const TextureLayout& layout);

// A DDS file of the texture in `leaf` (its bytes, header first): the stored top
// level and the mipmap levels the leaf holds (as many as the header states and
// the bytes hold, counting levels at least 4 pixels wide; format 1: down to 1 × 1),
// unchanged, as DXT1 (format 6), 32-bit BGRA (format 1) or DXT5. Empty when the
// leaf holds no whole top level. Thread-safe.
Buffer TextureDdsFile(std::span<const std::uint8_t> leaf, const TextureLayout& layout);

// An exported picture of `pixels` (import layout) as a PNG or TGA file; empty for
// another format or on failure. Thread-safe.
Buffer EncodePictureFile(PictureFormat format, std::span<const std::uint8_t> pixels, std::uint32_t width,
                         std::uint32_t height);

}  // namespace qv
