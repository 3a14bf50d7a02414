// Single import and export, and forced portrait import.
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/session.h"
#include "package/alloc.h"
#include "picture/bitmap.h"
#include "picture/texture.h"
#include "picture/texture_import.h"
#include "platform/files.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

// The typed name, with ".<extension>" appended unless its extension, in lower
// case, is exactly `extension` ("x.BMP" stays, "x.png" becomes "x.png.bmp").
std::filesystem::path WithExtension(const std::string& typed, const std::string& extension) {
  const std::filesystem::path path(typed);
  std::string name = PathToUtf8(path.filename());
  // The dot is searched only in the last component, so a dot in a folder name is never taken:
  // "a.b/c" becomes "a.b/c.bmp".
  const std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (dot != std::string::npos && ext == extension) return path;
  // The extension is appended to the typed text as typed, so "x.png" keeps its own ".png" before
  // ".bmp".
  return PathFromUtf8(typed + "." + extension);
}

// A texture leaf's layout; its length is cut to the stored size (header and top
// level) as decoding does, so a mipmap chain left by an earlier import is dropped.
std::optional<TextureLayout> PrepareTextureLeaf(const Store& store, BlockNode& leaf) {
  auto layout = TextureLayout::Read(leaf.content(), store.packageBigEndian);
  // The length only ever shrinks to the stored size; a leaf shorter than that is left as it is.
  if (layout && leaf.length >= layout->storedSize) leaf.length = std::uint32_t(layout->storedSize);
  return layout;
}

}  // namespace

void Browser::Import() {
  OpenState& o = session_.open;
  Store& store = session_.store;
  Host& host = session_.host();
  const FrameEntry* entry = CurrentEntry();
  BlockNode* leaf = entry ? FindNode(session_.tree, *entry) : nullptr;

  // Preparing the leaf cuts its length even when the user then cancels the file dialog.
  const auto layout = leaf && leaf->kind == KindTexture ? PrepareTextureLeaf(store, *leaf) : std::nullopt;
  if (layout) {
    if (const auto path = host.AskOpenFile({kPictureFilter, "", ""})) {
      // The picture is requested at the texture's current width and height.
      auto picture = ReadImportBitmap(store, *path, PictureSize{layout->width, layout->height});
      if (picture) {
        const Buffer data = BuildTextureData(store, leaf->content(), picture->pixels.span(), picture->width,
                                             picture->height, session_.settings.importMode);
        // entry cannot be null here, since a leaf is found only through it.
        if (data) ReplaceLeafData(store, session_.tree, *entry, data.span());
      }
    }
    // Save and Restore are enabled after any texture import attempt, including a cancelled or
    // failed one.
    o.canSave = true;
    o.canRestore = true;
  } else if (leaf && leaf->kind == KindSound) {
    if (const auto path = host.AskOpenFile({kSoundFilter, "", ""})) {
      ReadFileResult file = ReadWholeFile(store.files(), *path);
      if (file.status == ReadFileStatus::NoMemory) {
        ShowAllocFailure(host, file.size);
      } else if (file.status != ReadFileStatus::Ok) {
        host.Tell(kFileReadFailedText);
      } else if (file.size < 3 || std::memcmp(file.bytes.data(), "Ogg", 3) != 0) {
        host.Tell(kNotOggText);
      } else {
        // The output buffer is the Ogg size plus the sound header size.
        Buffer out = AllocBlockBuffer(host, file.size + kSoundHeaderSize);
        if (out) {
          const std::size_t n = OggToG1l({file.bytes.data(), std::size_t(file.size)}, out.span(),
                                         LoopValueForBlock(std::uint32_t(o.currentBlock.load())));
          // OggToG1l returning 0 bytes is treated as a failed conversion and leaves the leaf
          // unchanged.
          if (n == 0)
            host.Tell(kFileReadFailedText);
          else
            ReplaceLeafData(store, session_.tree, *entry, {out.data(), n});
        }
      }
    }
    o.canSave = true;
    o.canRestore = true;
  } else {
    host.Tell(kImportUnknownText);
  }
  // The frame is shown again in every case, so a replaced picture appears at once and a replaced
  // sound plays.
  ShowFrame();
}

void Browser::Export() {
  Store& store = session_.store;
  Host& host = session_.host();
  BlockNode* leaf = CurrentLeaf();
  if (leaf && leaf->kind == KindTexture) {
    DecodedTexture decoded = DecodeFrameTexture(store, *leaf);
    if (decoded.status != DecodeStatus::Ok) {
      // A decode that only ran out of memory returns without this message.
      if (decoded.status != DecodeStatus::NoMemory) host.Tell(kShowFailedText);
      return;
    }
    if (const auto path = host.AskSaveFile({kPictureFilter, "", ""})) {
      // Bitmaps are written at 32 bits per pixel.
      if (!WriteBitmapFile(store.files(), decoded.pixels.span(), decoded.layout.width, decoded.layout.height,
                           WithExtension(*path, "bmp"), 32))
        host.Tell(kFileWriteFailedText);
    }
  } else if (leaf && leaf->kind == KindSound) {
    if (const auto path = host.AskSaveFile({kSoundFilter, "", ""})) {
      const Buffer ogg = ExtractSoundOgg(store, leaf->content());
      // When no Ogg stream can be extracted nothing is written and nothing is told.
      if (ogg && !WriteFileReplacing(store.files(), WithExtension(*path, "ogg"), ogg.data(), ogg.size()))
        host.Tell(kFileWriteFailedText);
    }
  } else {
    host.Tell(kExportUnknownText);
  }
}

void Browser::ForcedImport() {
  OpenState& o = session_.open;
  Store& store = session_.store;
  Host& host = session_.host();
  const FrameEntry* entry = CurrentEntry();
  BlockNode* leaf = entry ? FindNode(session_.tree, *entry) : nullptr;
  // Only a texture whose layout can be read can take a picture of another size.
  if (!leaf || leaf->kind != KindTexture || !PrepareTextureLeaf(store, *leaf)) {
    host.Tell(kForcedNotTextureText);
    ShowFrame();
    return;
  }
  const auto path = host.AskOpenFile({kPictureFilter, "", ""});
  // No requested size, so the picture keeps its own dimensions.
  auto picture = path ? ReadImportBitmap(store, *path, std::nullopt) : std::nullopt;
  if (picture) {
    // The texture takes the picture's size: header byte 2 and the payload follow it.
    const Buffer data = BuildTextureData(store, leaf->content(), picture->pixels.span(), picture->width,
                                         picture->height, session_.settings.importMode);
    if (data && ReplaceLeafData(store, session_.tree, *entry, data.span()) && session_.settings.logOut) {
      // The leaf is looked up again after the replacement instead of reusing the earlier pointer.
      if (const BlockNode* replaced = FindNode(session_.tree, *entry)) WritePortraitDump(*replaced, *entry);
    }
    o.canSave = true;
    o.canRestore = true;
  }
  ShowFrame();
}

// The new portrait as a texture set of its own: the parent set's header copy
// (still stating the parent's count) and the one texture.
void Browser::WritePortraitDump(const BlockNode& leaf, const FrameEntry& entry) {
  Store& store = session_.store;
  Host& host = session_.host();
  // Depth 0 is the root, which has no parent set to copy.
  if (entry.depth == 0) return;
  const BlockNode* parent = &session_.tree.root;
  // Walks path[1] to path[depth-1] from the root: at depth 2, path[1] alone picks the parent set.
  for (std::uint32_t level = 1; level < entry.depth; ++level) {
    const std::size_t index = entry.path[level];
    if (index >= parent->children.size()) return;
    parent = &parent->children[index];
  }
  if (!parent->header || parent->header.size() < parent->headerLength) return;

  BlockNode set;
  set.kind = KindTextureSet;
  set.packing = parent->packing;
  set.headerLength = parent->headerLength;
  // Both copies get one byte more than the data they receive.
  set.header = AllocBlockBuffer(host, parent->headerLength + 1);
  BlockNode texture;
  texture.kind = KindTexture;
  texture.packing = leaf.packing;
  texture.depth = 1;
  texture.path[1] = 0;
  texture.modified = true;
  texture.length = leaf.length;
  texture.bytes = AllocBlockBuffer(host, std::uint64_t(leaf.length) + 1);
  // Either allocation failing ends the dump without writing.
  if (!set.header || !texture.bytes) return;
  std::memcpy(set.header.data(), parent->header.data(), parent->headerLength);
  std::memcpy(texture.bytes.data(), leaf.bytes.data(), leaf.length);
  set.children.push_back(std::move(texture));

  char folderName[16], fileName[32];
  // Names are zero-padded to five digits: block 42 and frame 3 give "facetemp/00042/00003.data".
  std::snprintf(folderName, sizeof folderName, "%.5d", session_.open.currentBlock.load());
  std::snprintf(fileName, sizeof fileName, "%.5d.data", session_.open.currentFrame.load());
  const auto folder = session_.toolFolder() / "facetemp" / folderName;
  // Written only if serialization fills set.bytes and the folder can be made; the first failing
  // step stops the rest.
  const bool written = SerializeNode(store, set) && store.files().CreateDirectories(folder) &&
                       WriteFileReplacing(store.files(), folder / fileName, set.bytes.data(), set.length);
  // The set is freed whether or not the file was written.
  FreeNode(set);
  if (!written) host.Tell(kFileWriteFailedText);
}

}  // namespace qv
