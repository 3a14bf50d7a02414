/*
 * Turns one block's bytes into a tree of nodes. ParseNode unpacks a node's stored bytes; when the
 * content is a texture set, a "LINK" table, an offset-table pack or a sound container, a Plan
 * function checks its layout against the content length, and BuildContainer copies out the header,
 * the trailer and each child, then parses each child the same way. Every frame node reached is
 * appended to tree.frames, and sound nodes also to tree.sounds; a failed build cuts both lists
 * back and leaves the node a raw leaf. Nesting is bounded by kMaxDepth and kMaxChildren, and every
 * copied buffer carries kSpare zero bytes after its data.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block/block_layout.h"
#include "block/block_tree.h"
#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"

namespace qv {
namespace block_detail {
namespace {

// Testing `at` against the size first keeps `bytes.size() - at` from wrapping when `at` lies past
// the end.
bool Word(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint32_t& value) {
  if (at > bytes.size() || bytes.size() - at < 4) return false;
  value = LoadLE32(bytes.data() + at);
  return true;
}

// The word is loaded little-endian and then passed through PackageOrder32 with the store's
// big-endian flag, so magic numbers and counts are read in the package's own byte order.
std::uint32_t PackageWord(const Store& store, const std::uint8_t* p) {
  return PackageOrder32(store.packageBigEndian, LoadLE32(p));
}

// Children of a container are parts of it, so together they never hold more than
// it does. Checking that bounds the memory and time a hostile table can cost (an
// entry naming the whole container again, 65536 times, 15 levels deep).
bool FitsTogether(const std::vector<ChildPlan>& children, std::uint64_t length,
                  std::uint64_t ChildPlan::*field) {
  // Stops at the first partial sum past `length`, so a table of many large entries is refused
  // without summing all of them.
  std::uint64_t sum = 0;
  for (const auto& c : children) {
    sum += c.*field;
    if (sum > length) return false;
  }
  return true;
}

// The trailer starts where the furthest of the header and the children ends. For example, a
// 64-byte header and children ending at 100 and 180 in a 200-byte container give a 20-byte trailer
// at 180.
void PlaceTrailer(ContainerPlan& plan, std::uint64_t length) {
  std::uint64_t end = plan.headerLength;
  for (const auto& c : plan.children) end = std::max(end, c.offset + c.length);
  plan.trailerOffset = end;
  plan.trailerLength = std::uint32_t(length - end);
}

ContainerPlan PlanTextureSet(const Store& store, const Source& source, std::uint32_t depth) {
  ContainerPlan plan;
  const auto p = source.prefix;
  const std::uint64_t length = source.length;
  std::uint32_t n;
  // The layout is the count, then n words from kSetWordsAt, then a table of n start offsets
  // counted from the table's own start; the header ends after that table. A non-empty set already
  // at kMaxDepth is refused.
  if (!Word(p, kSetCountAt, n) || n > kMaxChildren || (n > 0 && depth >= kMaxDepth)) return plan;
  const std::uint64_t tableAt = kSetWordsAt + 4ull * n;
  const std::uint64_t headerLength = tableAt + 4ull * n;
  if (headerLength > length || headerLength > p.size()) return plan;

  std::vector<std::uint64_t> starts(n);
  // The table lies within the prefix, since headerLength <= p.size() was checked just above.
  for (std::uint32_t i = 0; i < n; ++i) starts[i] = tableAt + LoadLE32(p.data() + tableAt + 4ull * i);

  // A texture's bytes run from its start to the nearest start of another texture
  // after it, the last one to the end of the set: its top level and its lower
  // mipmap levels, which the game reads as the header announces them. The table
  // need not be in the order of the bytes.
  std::vector<std::uint64_t> sorted(starts);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint64_t> tops(n);  // header and top level
  plan.children.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t start = starts[i];
    if (start > length || length - start < 8) return plan;  // no room for the texture header
    std::uint8_t head[12];
    // Up to 12 bytes are read so that TextureLeafLength can see the word at 8 that selects the
    // 20-byte header; 8 bytes are enough for the short header.
    const std::uint64_t have = std::min<std::uint64_t>(12, length - start);
    if (!source.Read(start, have, head)) return plan;
    const std::uint64_t m = TextureLeafLength(store, {head, std::size_t(have)});
    if (m == 0 || m > length - start) return plan;
    tops[i] = m;
    // upper_bound finds the first start strictly after this one, so textures that share a start
    // all run to the next distinct start. For example, with starts 100 and 400 in a 1000-byte set,
    // the first ends at 400 and the second at 1000.
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), start);
    const std::uint64_t end = next != sorted.end() ? *next : length;
    // A texture whose top level reaches into the next one keeps its top level.
    const std::uint64_t take = end - start >= m ? end - start : m;
    // With start 100 and the next start at 400, a 200-byte top level takes 300 bytes. A 500-byte
    // top level takes 500, reaching into the next texture.
    plan.children[i] = {start, take, std::uint32_t(take)};
  }
  // Takes of 500 and 600 in 1000 bytes sum to 1100, so this fallback runs. If even the top levels
  // together exceed the set, the plan stays not ok.
  if (!FitsTogether(plan.children, length, &ChildPlan::take)) {
    // Textures that share or overlap their bytes: each keeps its top level only,
    // so a hostile table cannot copy the whole set once per entry.
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      auto& c = plan.children[i];
      c.take = tops[i];
      c.length = std::uint32_t(c.take);
      sum += c.take;
      if (sum > length) return plan;
    }
  }
  // Only this path marks the plan ok; every earlier return hands the plan back without it.
  plan.kind = KindTextureSet;
  plan.headerLength = std::uint32_t(headerLength);
  plan.trailerOffset = length;  // the last texture runs to the end of the set
  plan.ok = true;
  return plan;
}

// "LINK" and offset-table pack: a count, a table of (offset, length) at `tableAt`, and
// the first entry's offset (the word at `tableAt`) as header length.
ContainerPlan PlanTable(const Source& source, std::uint32_t depth, std::uint32_t kind,
                        std::uint32_t countAt, std::uint64_t tableAt) {
  ContainerPlan plan;
  const auto p = source.prefix;
  const std::uint64_t length = source.length;
  std::uint32_t n, headerLength;
  // The header length is the first entry's offset, and the table of n (offset, size) pairs must
  // end inside that header.
  if (!Word(p, countAt, n) || n > kMaxChildren || (n > 0 && depth >= kMaxDepth)) return plan;
  if (!Word(p, tableAt, headerLength)) return plan;
  // The table lies inside the header copy, where the rewrite fills it in.
  if (n > 0 && tableAt + 8ull * n > headerLength) return plan;
  if (headerLength > length || headerLength > p.size()) return plan;
  plan.children.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t offset = LoadLE32(p.data() + tableAt + 8ull * i);
    const std::uint64_t size = LoadLE32(p.data() + tableAt + 8ull * i + 4);
    // Comparing the offset with length before subtracting keeps `length - offset` from wrapping.
    if (offset > length || size > length - offset) return plan;
    plan.children[i] = {offset, size, std::uint32_t(size)};
  }
  // Unlike a texture set, a table whose entries together exceed the container is refused outright.
  if (!FitsTogether(plan.children, length, &ChildPlan::take)) return plan;
  plan.kind = kind;
  plan.headerLength = headerLength;
  PlaceTrailer(plan, length);
  plan.ok = true;
  return plan;
}

ContainerPlan PlanSoundContainer(const Source& source, std::uint32_t depth) {
  ContainerPlan plan;
  const auto p = source.prefix;
  const std::uint64_t length = source.length;
  std::uint32_t total, headerLength, soundAt;
  // The plan has a single child: the sound, `total - kG1lFixed` bytes at soundAt.
  if (depth >= kMaxDepth) return plan;
  if (!Word(p, kG1lTotalAt, total) || !Word(p, kG1lHeaderAt, headerLength) ||
      !Word(p, kG1lSoundAt, soundAt))
    return plan;
  // The rewrite puts the total at 8 and the sound's offset at 24 of the header copy.
  if (headerLength < kG1lFixed || headerLength > length || headerLength > p.size()) return plan;
  if (total < kG1lFixed) return plan;
  // Cannot wrap, since total >= kG1lFixed was checked above.
  const std::uint64_t size = total - kG1lFixed;
  if (soundAt > length || size > length - soundAt) return plan;
  plan.children.push_back({soundAt, size, std::uint32_t(size)});
  plan.kind = KindSoundContainer;
  plan.headerLength = headerLength;
  PlaceTrailer(plan, length);
  plan.ok = true;
  return plan;
}

// Undoes a partial build. Children are freed, the header and trailer are dropped, and the frame
// and sound lists are cut back to their earlier sizes, which removes entries that the children's
// ParseNode calls appended. node.bytes is untouched, so the node keeps its content as a leaf.
void RollBack(BlockTree& tree, BlockNode& node, std::size_t frames, std::size_t sounds) {
  for (auto& child : node.children) FreeNode(child);
  node.children.clear();
  node.header = Buffer();
  node.headerLength = 0;
  node.trailer = Buffer();
  node.trailerLength = 0;
  tree.frames.resize(frames);
  tree.sounds.resize(sounds);
}

// On failure, status is set to NoMemory or ReadFailed and an empty buffer is returned. Status is
// left alone on success, so a caller can make several calls and test once.
Buffer CopyOut(Store& store, const Source& source, std::uint64_t at, std::uint64_t n, BuildStatus& status) {
  Buffer b = AllocBlockBuffer(store.ui(), n + kSpare);
  if (!b) {
    status = BuildStatus::NoMemory;
    return b;
  }
  if (!source.Read(at, n, b.data())) {
    status = BuildStatus::ReadFailed;
    return Buffer();
  }
  std::memset(b.data() + n, 0, kSpare);
  return b;
}

}  // namespace

// A range lying wholly in the prefix is copied from it. A range that crosses the prefix end is
// read entirely from the file at fileOffset + at, and fails when there is no file.
bool Source::Read(std::uint64_t at, std::uint64_t n, std::uint8_t* out) const {
  if (n == 0) return true;
  if (at > length || n > length - at) return false;
  if (at <= prefix.size() && n <= prefix.size() - at) {
    std::memcpy(out, prefix.data() + at, std::size_t(n));
    return true;
  }
  return file && file->Read(fileOffset + at, n, out);
}

ContentType DetectContentIn(const Store& store, std::span<const std::uint8_t> prefix,
                            std::uint64_t length) {
  if (prefix.size() < 4) return ContentType::None;
  const std::uint32_t n = PackageWord(store, prefix.data());
  if (n == kTextureSetMagic) return ContentType::TextureSet;
  if (std::memcmp(prefix.data(), "LINK", 4) == 0) return ContentType::Link;
  if (n == kSoundContainerMagic) return ContentType::SoundContainer;
  if (prefix.size() >= 12) {
    const std::uint64_t a = PackageWord(store, prefix.data() + 4);
    const std::uint64_t b = PackageWord(store, prefix.data() + 8);
    // An offset pack holds a count n and a table of n 8-byte entries after it. The first entry's
    // offset (the word at 4) must therefore equal 8n+4, and its data must end before length. For
    // example, with n=3 the word at 4 must be 28, and 28 plus the word at 8 must be less than
    // length.
    const std::uint64_t table = 8ull * n + 4;
    if (table < length && a == table && a + b < length) return ContentType::OffsetPack;
  }
  return ContentType::None;
}

std::uint64_t TextureLeafLength(const Store& store, std::span<const std::uint8_t> head) {
  if (head.size() < 8) return 0;
  // The low nibble of byte 2 is log2 of the width and the high nibble log2 of the height: 0x78
  // gives 256 by 128.
  const std::uint64_t w = std::uint64_t(1) << (head[2] & 15);
  const std::uint64_t h = std::uint64_t(1) << (head[2] >> 4);
  const std::uint64_t header = head.size() >= 12 && PackageWord(store, head.data() + 8) == 12 ? 20 : 8;
  // Format byte 1 counts 4 bytes a pixel, 6 counts half a byte, and any other value one byte. Byte
  // 2 0x78 with format 1 gives 131072 bytes, plus the 8-byte header, 131080.
  const std::uint64_t top = head[1] == 1 ? 4 * w * h : head[1] == 6 ? w * h / 2 : w * h;
  return header + top;
}

ContainerPlan PlanContainer(const Store& store, ContentType type, const Source& source,
                            std::uint32_t depth) {
  switch (type) {
    case ContentType::TextureSet:
      return PlanTextureSet(store, source, depth);
    case ContentType::Link: {
      std::uint32_t select;
      if (!Word(source.prefix, kLinkSelectAt, select)) return {};
      // A nonzero word at kLinkSelectAt puts the table at 16; zero puts it at 32.
      return PlanTable(source, depth, KindLink, kLinkCountAt, select != 0 ? 16 : 32);
    }
    case ContentType::OffsetPack:
      // The count is at 0 and the table at 4, the same shape DetectContentIn checked.
      return PlanTable(source, depth, KindOffsetPack, 0, 4);
    case ContentType::SoundContainer:
      return PlanSoundContainer(source, depth);
    default:
      return {};
  }
}

void AppendFrame(BlockTree& tree, const BlockNode& node) {
  // A sound is listed twice, in frames and in sounds, with the same depth and path.
  if (!node.isFrame()) return;
  tree.frames.push_back({node.depth, node.path});
  if (node.kind == KindSound) tree.sounds.push_back({node.depth, node.path});
}

BuildStatus BuildContainer(Store& store, BlockTree& tree, BlockNode& node, const ContainerPlan& plan,
                           const Source& source) {
  // These counts let a rollback remove only the entries this build added.
  const std::size_t frames = tree.frames.size(), sounds = tree.sounds.size();
  BuildStatus status = BuildStatus::Ok;
  // The source reads from the node's own content, which the caller frees only after this returns.
  node.header = CopyOut(store, source, 0, plan.headerLength, status);
  if (status == BuildStatus::Ok && plan.trailerLength)
    node.trailer = CopyOut(store, source, plan.trailerOffset, plan.trailerLength, status);
  if (status != BuildStatus::Ok) {
    RollBack(tree, node, frames, sounds);
    return status;
  }
  node.headerLength = plan.headerLength;
  node.trailerLength = plan.trailerLength;
  node.kind = plan.kind;
  node.children.clear();
  node.children.reserve(plan.children.size());
  for (std::size_t i = 0; i < plan.children.size(); ++i) {
    const ChildPlan& c = plan.children[i];
    BlockNode child;
    child.bytes = CopyOut(store, source, c.offset, c.take, status);
    if (status != BuildStatus::Ok) {
      // Undoes the kind set above, so the node is again a raw leaf holding its bytes.
      node.kind = KindRaw;
      RollBack(tree, node, frames, sounds);
      return status;
    }
    // Only texture-set children start as textures, a kind that ParseNode keeps rather than
    // detecting it afresh.
    child.kind = plan.kind == KindTextureSet ? KindTexture : KindRaw;
    child.length = child.storedLength = c.length;
    child.depth = node.depth + 1;
    // The child copies its parent's path entries 0 to depth and puts its own index at depth+1. For
    // example, child 5 of a depth-1 node with path [a, 3] gets path [a, 3, 5] at depth 2.
    std::copy_n(node.path.begin(), node.depth + 1, child.path.begin());
    child.path[child.depth] = std::uint16_t(i);
    node.children.push_back(std::move(child));
    // A child that fails to unpack or build stays a leaf and does not fail its parent.
    ParseNode(store, tree, node.children.back());
  }
  return BuildStatus::Ok;
}

Buffer AdoptContent(Store& store, Buffer buffer, std::uint64_t length) {
  // The unpacker's buffer is reused when it already has kSpare bytes past the content; otherwise
  // the content is copied into a new buffer, and an empty buffer is returned if allocation fails.
  if (buffer.size() < length || buffer.size() - length < kSpare) {
    Buffer bigger = AllocBlockBuffer(store.ui(), length + kSpare);
    if (!bigger) return bigger;
    if (length) std::memcpy(bigger.data(), buffer.data(), std::size_t(length));
    buffer = std::move(bigger);
  }
  // Everything past length is zeroed, not only kSpare bytes.
  std::memset(buffer.data() + length, 0, buffer.size() - std::size_t(length));
  return buffer;
}

}  // namespace block_detail

using namespace block_detail;

void BlockTree::Clear() {
  frames.clear();
  sounds.clear();
  FreeNode(root);
  damaged = false;
}

ContentType DetectContent(const Store& store, std::span<const std::uint8_t> bytes) {
  return DetectContentIn(store, bytes, bytes.size());
}

void ParseNode(Store& store, BlockTree& tree, BlockNode& node) {
  // A texture keeps its kind across a reparse, so its first bytes are never taken for a container;
  // every other kind is detected again below.
  if (node.kind != KindTexture) node.kind = KindRaw;  // anything else is recognised afresh
  for (auto& child : node.children) FreeNode(child);
  node.children.clear();
  node.modified = false;
  node.header = Buffer();
  node.headerLength = 0;
  node.trailer = Buffer();
  node.trailerLength = 0;
  node.packing = kStored;
  // Only the stored length, capped by the buffer's size, is handed to the unpacker.
  const std::uint32_t stored = std::uint32_t(std::min<std::uint64_t>(node.storedLength, node.bytes.size()));
  node.length = stored;

  Unpacked u = UnpackBlock(store, {node.bytes.data(), stored});
  UnpackStatus status = u.status;
  if (status == UnpackStatus::Ok && u.kind != kStored) {
    // Content longer than UINT32_MAX cannot be adopted and is treated as no memory.
    Buffer content = u.content.size() <= UINT32_MAX
                         ? AdoptContent(store, std::move(u.buffer), u.content.size())
                         : Buffer();
    if (content) {
      node.bytes = std::move(content);
      node.length = std::uint32_t(u.content.size());
      node.packing = u.kind;
    } else {
      status = UnpackStatus::NoMemory;
    }
  }
  if (status != UnpackStatus::Ok) {
    // The stored bytes stay as they are (packing kStored), so writing them back keeps
    // them. A texture whose first bytes merely look like a container stays a texture;
    // anything else becomes a raw leaf. A missing codec or memory has been told.
    if (node.kind != KindTexture) {
      if (status == UnpackStatus::Damaged) tree.damaged = true;
      node.kind = KindRaw;
    }
    AppendFrame(tree, node);
    return;
  }

  // Only raw nodes are examined, so an unpacked texture is never split.
  if (node.kind == KindRaw) {
    const auto content = node.content();
    const ContentType type = DetectContent(store, content);
    if (type == ContentType::None) {
      // Unrecognised content is a sound leaf when it starts with "AUDX", and a raw leaf otherwise.
      if (content.size() >= 4 && std::memcmp(content.data(), "AUDX", 4) == 0) node.kind = KindSound;
    } else {
      Source source{content, content.size()};
      const ContainerPlan plan = PlanContainer(store, type, source, node.depth);
      if (!plan.ok) {
        // The node stays a raw leaf with its bytes.
        tree.damaged = true;
      } else if (BuildContainer(store, tree, node, plan, source) == BuildStatus::Ok) {
        // After a build, the content lives in the header, the children and the trailer, so the
        // node's own bytes are dropped. A failed build keeps them.
        node.bytes = Buffer();
        node.length = 0;
        node.storedLength = 0;
      }
    }
  }
  AppendFrame(tree, node);
}

BlockNode* FindNode(BlockTree& tree, const FrameEntry& entry) {
  // path[0] is not used in the descent; each path[k] picks the child at level k, and any index out
  // of range gives null.
  if (entry.depth > kMaxDepth) return nullptr;
  BlockNode* node = &tree.root;
  for (std::uint32_t k = 1; k <= entry.depth; ++k) {
    if (entry.path[k] >= node->children.size()) return nullptr;
    node = &node->children[entry.path[k]];
  }
  return node;
}

const BlockNode* FindNode(const BlockTree& tree, const FrameEntry& entry) {
  return FindNode(const_cast<BlockTree&>(tree), entry);
}

bool ReplaceLeafData(Store& store, BlockTree& tree, const FrameEntry& entry,
                     std::span<const std::uint8_t> data) {
  BlockNode* node = FindNode(tree, entry);
  // The data is copied with kSpare zeros after it. packing and storedLength are left as they were,
  // and the root is marked modified along with the leaf.
  if (!node || node->isContainer() || data.size() > UINT32_MAX) return false;
  Buffer copy = AllocBlockBuffer(store.ui(), data.size() + kSpare);
  if (!copy) return false;
  if (!data.empty()) std::memcpy(copy.data(), data.data(), data.size());
  std::memset(copy.data() + data.size(), 0, kSpare);
  node->bytes = std::move(copy);
  node->length = std::uint32_t(data.size());
  node->modified = true;
  tree.root.modified = true;
  return true;
}

void FreeNode(BlockNode& node) {
  node.bytes = Buffer();
  node.header = Buffer();
  node.trailer = Buffer();
  // Children are freed recursively only when the kind makes the node a container, but the list is
  // cleared either way. depth, path, modified and packing are kept.
  if (node.isContainer()) {
    for (auto& child : node.children) FreeNode(child);
  }
  node.children.clear();
  node.kind = KindRaw;
  node.length = 0;
  node.storedLength = 0;
  node.headerLength = 0;
  node.trailerLength = 0;
}

std::filesystem::path TempPackFolder(const std::filesystem::path& toolFolder,
                                     const std::filesystem::path& selectedName) {
  return toolFolder / "temppacks" / selectedName.filename();
}

std::filesystem::path TempPackPath(const std::filesystem::path& toolFolder,
                                   const std::filesystem::path& selectedName, int blockNumber) {
  // Blocks are numbered from 1 and files from 0, padded to 8 digits: block 1 gives 00000000.sbd
  // and block 12 gives 00000011.sbd. A block number below 1 gives an empty path.
  if (blockNumber < 1) return {};
  char name[32];
  std::snprintf(name, sizeof name, "%.8d.sbd", blockNumber - 1);
  return TempPackFolder(toolFolder, selectedName) / name;
}

std::string DebugCode(const FrameEntry& entry) {
  char text[16];
  // Takes the first three path entries, each as 4 uppercase hex digits: {0, 2, 0x1F} gives
  // "00000002001F", whose 12 characters plus the terminator fit in 16.
  std::snprintf(text, sizeof text, "%.4X%.4X%.4X", unsigned(entry.path[0]), unsigned(entry.path[1]),
                unsigned(entry.path[2]));
  return text;
}

}  // namespace qv
