// Fuzz target for block parsing: DetectContent, ParseNode and LoadBlockTree, and
// what the browser then does with the frames (texture decoding, sound
// extraction) and with a block it writes back (SerializeNode).
//
// Input: a flags byte, then
//   bit 0  a big-endian package
//   bit 1  load through LoadBlockTree from a scratch data file: two more bytes give
//          the offset and four the stored length (little-endian; they may reach
//          past the file); the rest is the data file
//   bit 2  the codec library is missing
//   bit 3  serialize the parsed block again
// Without bit 1 the rest is a root node's stored bytes, in a buffer of exactly
// their size, parsed with ParseNode.
//
// Checked besides the sanitizers: every frame entry names a frame leaf of the tree,
// leaves hold the bytes their length says, containers hold none, depth stays
// within 15 levels, the data file is not changed.
#include <cstdint>
#include <cstring>
#include <vector>

#define QV_FUZZ_LINKED_CODEC
#include "block/block_tree.h"
#include "fuzz_support.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "picture/texture.h"
#include "platform/files.h"
#include "sound/sound_leaf.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

void CheckNode(const BlockNode& node, std::uint32_t depth, std::size_t& frames) {
  Expect(node.depth == depth && depth <= kMaxDepth, "a node at the wrong depth");
  if (node.isContainer()) {
    Expect(!node.bytes && node.length == 0, "a parsed container holds bytes");
    Expect(node.headerLength <= node.header.size() && node.trailerLength <= node.trailer.size(),
           "a header or trailer copy shorter than its length");
    Expect(node.children.size() <= kMaxChildren, "too many children");
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      Expect(node.children[i].path[depth + 1] == i, "a child's path names another index");
      CheckNode(node.children[i], depth + 1, frames);
    }
    return;
  }
  Expect(node.children.empty(), "a leaf with children");
  Expect(node.length <= node.bytes.size(), "a leaf shorter than its length");
  if (node.isFrame()) ++frames;
}

void UseFrames(Store& store, BlockTree& tree) {
  std::size_t sounds = 0;
  for (const FrameEntry& entry : tree.frames) {
    BlockNode* leaf = FindNode(tree, entry);
    Expect(leaf && leaf->isFrame() && leaf->depth == entry.depth && leaf->path == entry.path,
           "a frame entry names no frame");
    if (leaf->kind == KindTexture) {
      const std::uint32_t before = leaf->length;
      DecodedTexture t = DecodeFrameTexture(store, *leaf);
      if (t.status == DecodeStatus::Ok) {
        Expect(t.pixels.size() == 4ull * t.layout.width * t.layout.height, "pixels of the wrong size");
        Expect(leaf->length == before && before >= t.layout.storedSize, "decoding changed the leaf's length");
      } else {
        Expect(!t.pixels, "a failed decode handed out pixels");
      }
    } else {
      ++sounds;
      Report report;
      Buffer ogg = ExtractSoundOgg(leaf->content(), report);
      const auto n = SoundLeafOggLength(leaf->content());
      Expect(n ? (ogg.size() == *n || !ogg) : !ogg, "extracted Ogg bytes of the wrong length");
    }
  }
  Expect(sounds == tree.sounds.size(), "the sound list disagrees with the frames");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  const std::uint8_t flags = data[0];
  ++data;
  --size;

  QuietUi ui;
  const auto& folder = ScratchFolder("block_tree");
  Store store(ui, DefaultFileSystem(), folder);
  store.packageBigEndian = flags & 1;
  if (!(flags & 4)) BindLinkedCodec(store);

  BlockTree tree;
  if (flags & 2) {
    if (size < 6) return 0;
    const std::uint64_t offset = LoadLE16(data);
    const std::uint32_t length = LoadLE32(data + 2);
    data += 6;
    size -= 6;
    const auto path = folder / "DATA1.VLK";
    WriteFile(path, data, size);
    const LoadStatus status = LoadBlockTree(store, tree, path, offset, length);
    Expect(status != LoadStatus::Ok || !tree.damaged, "a damaged block loaded as whole");
    Expect(status != LoadStatus::ReadFailed || tree.root.bytes.empty(), "a failed read kept bytes");
    const bool fits = offset + length <= size;
    Expect(status != LoadStatus::ReadFailed || !fits, "a block inside its file failed to read");
    Expect(fits || length == 0 || status == LoadStatus::ReadFailed, "a block past the file's end was read");
    const Bytes after = ReadFile(path);
    Expect(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0),
           "the data file was changed");
    // Check the loaded tree only; no trees from failed reads.
    if (status == LoadStatus::ReadFailed) return 0;
  } else {
    tree.root.bytes = Buffer::TryAllocate(size);
    if (size) std::memcpy(tree.root.bytes.data(), data, size);
    tree.root.storedLength = std::uint32_t(size);
    DetectContent(store, {data, size});
    ParseNode(store, tree, tree.root);
  }

  std::size_t frames = 0;
  CheckNode(tree.root, 0, frames);
  Expect(frames == tree.frames.size(), "the frame list disagrees with the tree");
  UseFrames(store, tree);

  if (flags & 8) {
    BlockNode& root = tree.root;
    if (SerializeNode(store, root)) Expect(root.length <= root.bytes.size(), "a serialized block overruns its buffer");
  }
  tree.Clear();
  return 0;
}
