#include "demo/demo_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "demo/demo_random.h"
#include "demo/demo_texture.h"
#include "package/byte_order.h"
#include "sound/sound_leaf.h"

namespace qv::demo {
namespace {

constexpr std::uint32_t kTextureSetMagic = 0x47315447;    // "GT1G" in a little-endian package
constexpr std::uint32_t kSoundContainerMagic = 0x47314C5F;  // "_L1G" in a little-endian package
constexpr std::uint32_t kG1lHeaderLength = 28;

Buffer ZeroBuffer(std::size_t n) { return Buffer::TryAllocate(n, true); }

// Makes the nodes of one block in the order the parser will meet them, so that
// the frame number drawn into each texture is the frame the tool shows.
class Builder {
 public:
  Builder(const DemoLayout& layout, const SoundBank& sounds, std::uint32_t block, std::uint64_t stream)
      : layout_(layout), sounds_(sounds), block_(block), rng_(Mix64(Mix64(layout.seed, block), stream)) {}

  Rng& rng() { return rng_; }
  bool ok() const { return ok_; }
  std::uint32_t textures() const { return textures_; }
  std::uint32_t soundCount() const { return soundFrames_; }
  bool big() const { return layout_.bigEndian; }

  // ---- leaves ----

  BlockNode Texture(const TextureSpec& spec) {
    BlockNode node;
    node.kind = KindTexture;
    TextureBytes t = MakeTexture(spec, ArtSpec{block_, ++frame_, spec.format}, big());
    if (!t.bytes) {
      ok_ = false;
      return node;
    }
    node.bytes = std::move(t.bytes);
    node.length = node.storedLength = t.length;
    ++textures_;
    return node;
  }

  // Mostly small textures, as most of a game's are; the folder stays near 150 MB
  // at the default size.
  TextureSpec RandomTextureSpec() {
    TextureSpec spec;
    const std::uint32_t size = rng_.Below(100);
    spec.log2Width = size < 42 ? 5 : size < 91 ? 6 : size < 99 ? 7 : 8;
    const std::uint32_t aspect = rng_.Below(100);
    spec.log2Height = spec.log2Width;
    if (aspect < 15) spec.log2Height = std::uint8_t(spec.log2Width - 1);
    else if (aspect < 25 && spec.log2Width < 8) spec.log2Height = std::uint8_t(spec.log2Width + 1);
    const std::uint32_t format = rng_.Below(100);
    spec.format = format < 55 ? kFormatDxt1 : format < 88 ? kFormatDxt5 : kFormatRgba;
    // 32-bit pictures stay small, as they do in the game.
    if (spec.format == kFormatRgba && spec.log2Width + spec.log2Height > 11) spec.format = kFormatDxt5;
    spec.mipmaps = rng_.Percent(80);
    spec.extendedHeader = rng_.Percent(30);
    return spec;
  }

  BlockNode Sound(const std::vector<std::uint8_t>& ogg, std::int32_t loop) {
    BlockNode node;
    node.kind = KindSound;
    node.bytes = ZeroBuffer(ogg.size() + kSoundHeaderSize);
    if (!node.bytes) {
      ok_ = false;
      return node;
    }
    node.length = node.storedLength = std::uint32_t(OggToG1l(ogg, node.bytes.span(), loop));
    ++frame_;
    ++soundFrames_;
    return node;
  }

  BlockNode Raw(std::uint32_t size) {
    static const char* const tags[] = {"SCR0", "MSG1", "TBL2", "PRM3"};
    BlockNode node;
    size = std::max<std::uint32_t>(size, 16);
    node.bytes = ZeroBuffer(size);
    if (!node.bytes) {
      ok_ = false;
      return node;
    }
    // A tag the tool does not know, then lines of a script-like table: bytes
    // without frames, compressible the way the game's own tables are.
    std::uint8_t* p = node.bytes.data();
    std::memcpy(p, tags[rng_.Below(4)], 4);
    StoreLE32(p + 4, size);
    StoreLE32(p + 8, block_);
    std::uint32_t at = 16, line = 0;
    char text[64];
    while (at < size) {
      const std::uint32_t command = std::uint32_t(rng_.Next());
      const std::uint32_t argument = rng_.Below(1000);
      const int n = std::snprintf(text, sizeof text, "EV%05u_%03u CMD %08X ARG %u\n", block_, line++, command,
                                  argument);
      const std::uint32_t take = std::min<std::uint32_t>(std::uint32_t(n), size - at);
      std::memcpy(p + at, text, take);
      at += take;
    }
    node.length = node.storedLength = size;
    return node;
  }

  // ---- containers ----

  BlockNode TextureSet(std::vector<BlockNode> textures) {
    const std::uint32_t n = std::uint32_t(textures.size());
    BlockNode node = Container(KindTextureSet, 28 + 8 * n);
    if (!node.header) return node;
    std::uint8_t* h = node.header.data();
    StoreLE32(h, PackageOrder32(big(), kTextureSetMagic));
    std::memcpy(h + 4, "0600", 4);
    StoreLE32(h + 12, 28 + 4 * n);
    StoreLE32(h + 16, n);
    StoreLE32(h + 20, 0x00000100);
    for (std::uint32_t i = 0; i < n; ++i) StoreLE32(h + 28 + 4 * i, 0x00000003);
    node.children = std::move(textures);
    return node;
  }

  BlockNode RandomTextureSet(std::uint32_t count) {
    std::vector<BlockNode> textures;
    for (std::uint32_t i = 0; i < count; ++i) textures.push_back(Texture(RandomTextureSpec()));
    return TextureSet(std::move(textures));
  }

  std::uint32_t RandomSetSize() {
    const std::uint32_t r = rng_.Below(100);
    return r < 65 ? 1 : r < 87 ? 2 : r < 95 ? 3 : r < 99 ? 4 : 6;
  }

  // "LINK": the table at 16 (the word at 20 is then the first entry's length) or at 32.
  BlockNode Link(std::vector<BlockNode> children, bool tableAt16) {
    const std::uint32_t n = std::uint32_t(children.size());
    const std::uint32_t table = tableAt16 ? 16 : 32;
    BlockNode node = Container(KindLink, (table + 8 * n + 15) / 16 * 16);
    if (!node.header) return node;
    std::uint8_t* h = node.header.data();
    std::memcpy(h, "LINK", 4);
    StoreLE32(h + 4, n);
    StoreLE32(h + 8, 0x00010000);
    StoreLE32(h + 12, block_);
    // Non-zero selects the table at 16; the rewrite puts the first length here.
    StoreLE32(h + 20, tableAt16 ? 1 : 0);
    if (n == 0) StoreLE32(h + table, node.headerLength);
    node.children = std::move(children);
    return node;
  }

  // Offset-table pack: no magic, recognised by its table. A pack whose only entry
  // would end at the pack's end is not recognised, so such a pack gets padding.
  BlockNode Pack(std::vector<BlockNode> children) {
    const std::uint32_t n = std::uint32_t(children.size());
    BlockNode node = Container(KindOffsetPack, 4 + 8 * n);
    if (!node.header) return node;
    StoreLE32(node.header.data(), n);
    if (n <= 1) {
      node.trailer = ZeroBuffer(16);
      if (!node.trailer) ok_ = false;
      node.trailerLength = 16;
    }
    node.children = std::move(children);
    return node;
  }

  // A big-endian package reads the pack's test fields in its own byte order but
  // the table little-endian, so no pack can be both recognised and read there: a
  // big-endian demo uses a "LINK" in its place.
  BlockNode PackOrLink(std::vector<BlockNode> children) {
    return big() ? AnyLink(std::move(children)) : Pack(std::move(children));
  }

  BlockNode SoundContainer(BlockNode sound) {
    BlockNode node = Container(KindSoundContainer, kG1lHeaderLength);
    if (!node.header) return node;
    std::uint8_t* h = node.header.data();
    StoreLE32(h, PackageOrder32(big(), kSoundContainerMagic));
    std::memcpy(h + 4, "0000", 4);
    StoreLE32(h + 12, kG1lHeaderLength);
    StoreLE32(h + 20, 1);
    node.children.push_back(std::move(sound));
    return node;
  }

  const std::vector<std::uint8_t>& AnyEffect() { return sounds_.effects[rng_.Below(kEffectCount)]; }
  const SoundBank& sounds() const { return sounds_; }
  BlockNode Effect() { return SoundContainer(Sound(AnyEffect(), 0)); }

  std::uint32_t RandomPacking(std::uint32_t storedPercent, std::uint32_t zp1Percent) {
    const std::uint32_t r = rng_.Below(100);
    return r < storedPercent ? kStored : r < storedPercent + zp1Percent ? kZp1 : kLwc;
  }

  static BlockNode Packed(BlockNode node, std::uint32_t packing) {
    node.packing = packing;
    return node;
  }

  // The draws below come after the node is made, whatever order a compiler gives
  // to arguments, so the same seed gives the same bytes with every compiler.
  BlockNode PackedAs(BlockNode node, std::uint32_t storedPercent, std::uint32_t zp1Percent) {
    node.packing = RandomPacking(storedPercent, zp1Percent);
    return node;
  }
  BlockNode AnyLink(std::vector<BlockNode> children) {
    const bool tableAt16 = rng_.Percent(50);
    return Link(std::move(children), tableAt16);
  }

 private:
  BlockNode Container(std::uint32_t kind, std::uint32_t headerLength) {
    BlockNode node;
    node.kind = kind;
    node.header = ZeroBuffer(headerLength);
    if (!node.header) ok_ = false;
    node.headerLength = headerLength;
    return node;
  }

  const DemoLayout& layout_;
  const SoundBank& sounds_;
  std::uint32_t block_;
  Rng rng_;
  std::uint32_t frame_ = 0;
  std::uint32_t textures_ = 0;
  std::uint32_t soundFrames_ = 0;
  bool ok_ = true;
};

TextureSpec Spec(std::uint8_t log2Width, std::uint8_t log2Height, std::uint8_t format, bool mipmaps,
                 bool extended = false) {
  return TextureSpec{log2Width, log2Height, format, mipmaps, extended};
}

// A child of a "LINK" or pack: texture sets most often, some packed on their own.
BlockNode RandomChild(Builder& b, int depth) {
  const std::uint32_t r = b.rng().Below(100);
  if (r < 55) return b.PackedAs(b.RandomTextureSet(b.RandomSetSize()), 70, 22);
  if (r < 63) return b.Effect();
  if (r < 65) return b.Sound(b.AnyEffect(), 0);
  if (r < 90 || depth >= 3) return b.PackedAs(b.Raw(b.rng().Between(128, 4096)), 60, 20);
  std::vector<BlockNode> inner;
  const std::uint32_t count = b.rng().Between(1, 3);
  for (std::uint32_t i = 0; i < count; ++i) inner.push_back(RandomChild(b, depth + 1));
  return b.rng().Percent(50) ? b.PackOrLink(std::move(inner)) : b.AnyLink(std::move(inner));
}

std::vector<BlockNode> RandomChildren(Builder& b, std::uint32_t lo, std::uint32_t hi) {
  std::vector<BlockNode> children;
  const std::uint32_t count = b.rng().Between(lo, hi);
  for (std::uint32_t i = 0; i < count; ++i) children.push_back(RandomChild(b, 1));
  return children;
}

// A block of no fixed role.
BlockNode RandomBlock(Builder& b, const DemoLayout& layout, std::uint32_t n, bool& empty) {
  const std::uint32_t r = b.rng().Below(1000);
  if (r < 30 && !layout.StartsDataFile(n)) {
    empty = true;
    return {};
  }
  if (r < 130) return b.PackedAs(b.Raw(b.rng().Between(256, 12288)), 40, 35);
  if (r < 560) return b.PackedAs(b.RandomTextureSet(b.RandomSetSize()), 50, 38);
  if (r < 730) return b.PackedAs(b.AnyLink(RandomChildren(b, 2, 3)), 60, 28);
  if (r < 850) return b.PackedAs(b.PackOrLink(RandomChildren(b, 2, 3)), 60, 28);
  if (r < 910) return b.PackedAs(b.Effect(), 85, 15);
  if (r < 920) return b.Sound(b.AnyEffect(), 0);
  if (r < 960) {
    // Containers without frames.
    if (b.rng().Percent(50)) return b.TextureSet({});
    std::vector<BlockNode> tables;
    for (std::uint32_t i = 0, count = b.rng().Between(1, 4); i < count; ++i)
      tables.push_back(b.Raw(b.rng().Between(64, 2048)));
    return b.PackedAs(b.AnyLink(std::move(tables)), 50, 30);
  }
  // Deeper nesting: a "LINK" holding packs and "LINK"s that hold sets and sounds.
  std::vector<BlockNode> outer;
  for (std::uint32_t i = 0, count = b.rng().Between(2, 3); i < count; ++i) {
    std::vector<BlockNode> inner;
    inner.push_back(b.RandomTextureSet(b.RandomSetSize()));
    std::vector<BlockNode> innermost;
    innermost.push_back(b.RandomTextureSet(1));
    innermost.push_back(b.Effect());
    inner.push_back(b.AnyLink(std::move(innermost)));
    outer.push_back(b.PackOrLink(std::move(inner)));
  }
  return b.PackedAs(b.AnyLink(std::move(outer)), 50, 30);
}

// Blocks with a fixed role; `handled` is false for any other block.
// 2 … 13 show every kind of content once, so even a small demo has them all.
BlockNode FixedBlock(Builder& b, const DemoLayout& layout, std::uint32_t n, bool& handled, bool& empty) {
  handled = true;
  const SoundBank& sounds = b.sounds();
  switch (n) {
    case 1: {  // title: a "LINK" of a texture set and a sound
      std::vector<BlockNode> set;
      set.push_back(b.Texture(Spec(8, 8, kFormatDxt5, true)));
      set.push_back(b.Texture(Spec(7, 6, kFormatRgba, false)));
      std::vector<BlockNode> children;
      children.push_back(b.TextureSet(std::move(set)));
      children.push_back(b.SoundContainer(b.Sound(sounds.effects[1], 0)));
      return b.Link(std::move(children), false);
    }
    case 2: {
      std::vector<BlockNode> set;
      set.push_back(b.Texture(Spec(7, 7, kFormatDxt1, true)));
      set.push_back(b.Texture(Spec(6, 6, kFormatRgba, true, true)));
      set.push_back(b.Texture(Spec(7, 6, kFormatDxt5, true)));
      return b.TextureSet(std::move(set));
    }
    case 3:
      return Builder::Packed(b.RandomTextureSet(3), kZp1);
    case 4:
      return Builder::Packed(b.RandomTextureSet(2), kLwc);
    case 5: {  // a stored "LINK" (table at 32) whose children are packed on their own
      std::vector<BlockNode> children;
      children.push_back(Builder::Packed(b.RandomTextureSet(2), kZp1));
      children.push_back(Builder::Packed(b.Raw(3000), kLwc));
      children.push_back(b.Effect());
      children.push_back(Builder::Packed(b.RandomTextureSet(1), kLwc));
      return b.Link(std::move(children), false);
    }
    case 6: {  // a "zp1" "LINK" with its table at 16
      std::vector<BlockNode> children;
      children.push_back(b.RandomTextureSet(2));
      children.push_back(b.Sound(sounds.effects[4], 0));
      return Builder::Packed(b.Link(std::move(children), true), kZp1);
    }
    case 7:
      if (!layout.StartsDataFile(n)) {
        empty = true;
        return {};
      }
      return b.Raw(512);
    case 8: {  // an offset-table pack with a packed child
      std::vector<BlockNode> children;
      children.push_back(b.RandomTextureSet(2));
      children.push_back(Builder::Packed(b.RandomTextureSet(1), kZp1));
      children.push_back(b.Raw(700));
      return b.PackOrLink(std::move(children));
    }
    case 9:
      return Builder::Packed(b.Raw(6000), kZp1);
    case 10:
      return b.SoundContainer(b.Sound(sounds.effects[6], 0));
    case 11:
      return b.Sound(sounds.effects[0], 0);
    case 12:
      return b.TextureSet({});
    case 13: {  // an "LWC" "LINK" holding a pack of sets
      std::vector<BlockNode> inner;
      inner.push_back(b.RandomTextureSet(2));
      inner.push_back(b.RandomTextureSet(1));
      std::vector<BlockNode> children;
      children.push_back(b.PackOrLink(std::move(inner)));
      children.push_back(b.Effect());
      return Builder::Packed(b.Link(std::move(children), true), kLwc);
    }
    case 33:
      return b.SoundContainer(b.Sound(sounds.effects[4], 0));
    case 34:  // looping music
      return b.SoundContainer(b.Sound(sounds.titleMusic, -1));
    case 35: {
      std::vector<BlockNode> children;
      children.push_back(b.SoundContainer(b.Sound(sounds.fieldMusic, -1)));
      std::vector<BlockNode> cover;
      cover.push_back(b.Texture(Spec(7, 7, kFormatDxt1, true)));
      children.push_back(b.TextureSet(std::move(cover)));
      return b.Link(std::move(children), true);
    }
    case 100: {
      std::vector<BlockNode> set;
      set.push_back(b.Texture(Spec(7, 7, kFormatDxt1, true)));
      set.push_back(b.Texture(Spec(6, 6, kFormatRgba, false)));
      set.push_back(b.Texture(Spec(8, 7, kFormatDxt5, true)));
      return b.TextureSet(std::move(set));
    }
    case 18998: {  // portraits: 32-bit, 128 x 128
      std::vector<BlockNode> set;
      for (int i = 0; i < 4; ++i) set.push_back(b.Texture(Spec(7, 7, kFormatRgba, false)));
      return b.TextureSet(std::move(set));
    }
    case 19998: {  // portraits: DXT1 with mipmaps, packed "zp1"
      std::vector<BlockNode> set;
      for (int i = 0; i < 6; ++i) set.push_back(b.Texture(Spec(7, 7, kFormatDxt1, true)));
      return Builder::Packed(b.TextureSet(std::move(set)), kZp1);
    }
    case 19999: {  // portraits: DXT5 with mipmaps, packed "LWC"
      std::vector<BlockNode> set;
      for (int i = 0; i < 3; ++i) set.push_back(b.Texture(Spec(8, 8, kFormatDxt5, true)));
      return Builder::Packed(b.TextureSet(std::move(set)), kLwc);
    }
    default:
      handled = false;
      return {};
  }
}

}  // namespace

bool DemoLayout::StartsDataFile(std::uint32_t n) const {
  if (firstBlock.size() < 2) return false;
  return std::find(firstBlock.begin(), firstBlock.end() - 1, n) != firstBlock.end() - 1;
}

DemoLayout PlanLayout(std::uint32_t blocks, bool bigEndian, std::uint64_t seed) {
  DemoLayout layout;
  layout.blocks = blocks;
  layout.bigEndian = bigEndian;
  layout.seed = seed;
  if (blocks == 0) return layout;
  const std::uint32_t files = std::clamp<std::uint32_t>((blocks + kBlocksPerDataFile - 1) / kBlocksPerDataFile,
                                                        std::min<std::uint32_t>(blocks, 2), 7);
  for (std::uint32_t k = 0; k <= files; ++k)
    layout.firstBlock.push_back(std::uint32_t(1 + std::uint64_t(k) * blocks / files));
  return layout;
}

BuiltBlock BuildBlock(Store& store, const DemoLayout& layout, const SoundBank& sounds, std::uint32_t n) {
  BuiltBlock result;
  Builder b(layout, sounds, n, 0);
  bool handled = false, empty = false;
  BlockNode root = FixedBlock(b, layout, n, handled, empty);
  if (!handled) root = RandomBlock(b, layout, n, empty);
  if (empty) {
    result.ok = result.empty = true;
    return result;
  }
  if (!b.ok() || !SerializeNode(store, root)) return result;
  result.bytes = std::move(root.bytes);
  result.length = root.length;
  result.textures = b.textures();
  result.sounds = b.soundCount();
  result.ok = true;
  return result;
}

bool BuildLooseFiles(Store& store, const DemoLayout& layout, const SoundBank& sounds,
                     std::vector<LooseFile>& files) {
  // A loose file is block 1 to the tool, so its pictures say B1.
  Builder b(layout, sounds, 1, 0x10053);
  auto add = [&](std::filesystem::path path, BlockNode root, std::uint32_t packing) {
    root.packing = packing;
    if (!b.ok() || !SerializeNode(store, root)) return false;
    LooseFile file;
    file.relativePath = std::move(path);
    file.bytes = std::move(root.bytes);
    file.length = root.length;
    files.push_back(std::move(file));
    return true;
  };
  // G1L files: the container header, then one sound leaf; music loops.
  bool ok = add("sound/bgm/title.g1l", b.SoundContainer(b.Sound(sounds.titleMusic, -1)), kStored) &&
            add("sound/bgm/field.g1l", b.SoundContainer(b.Sound(sounds.fieldMusic, -1)), kStored);
  for (int i = 0; ok && i < kEffectCount; ++i)
    ok = add(std::string("sound/se/se_") + EffectName(i) + ".g1l", b.SoundContainer(b.Sound(sounds.effects[i], 0)),
             kStored);
  if (!ok) return false;

  std::vector<BlockNode> menu;
  menu.push_back(b.Texture(Spec(8, 7, kFormatDxt5, true)));
  menu.push_back(b.Texture(Spec(6, 6, kFormatDxt1, true)));
  menu.push_back(b.Texture(Spec(5, 5, kFormatRgba, false)));
  ok = add("data/ui/menu.bin", b.TextureSet(std::move(menu)), kStored);

  std::vector<BlockNode> font;
  font.push_back(b.Texture(Spec(8, 7, kFormatRgba, false)));
  font.push_back(b.Texture(Spec(8, 7, kFormatRgba, false)));
  ok = ok && add("data/ui/font.bin", b.TextureSet(std::move(font)), kZp1);

  std::vector<BlockNode> event;
  event.push_back(b.RandomTextureSet(2));
  event.push_back(b.SoundContainer(b.Sound(sounds.effects[6], 0)));
  event.push_back(b.Raw(1500));
  ok = ok && add("data/event/ev0001.bin", b.Link(std::move(event), true), kLwc);

  std::vector<BlockNode> tiles;
  for (int i = 0; i < 3; ++i) tiles.push_back(b.RandomTextureSet(2));
  ok = ok && add("data/map/area01/tiles.bin", b.PackOrLink(std::move(tiles)), kStored);
  if (!ok) return false;

  // A folder with nothing the tool lists: its file tree leaves it out. Not translated:
  // the demo folder's bytes depend on the arguments only.
  static const char kNote[] =
      "Quorvel 演示游戏目录\n"
      "图片上的 B 是数据块号，F 是帧号。\n"
      "数据块 34、35 是循环音乐；18998、19998、19999 是头像。\n";
  LooseFile note;
  note.relativePath = "docs/readme.txt";
  note.length = std::uint32_t(sizeof kNote - 1);
  note.bytes = Buffer::TryAllocate(note.length);
  if (!note.bytes) return false;
  std::memcpy(note.bytes.data(), kNote, note.length);
  files.push_back(std::move(note));
  return true;
}

}  // namespace qv::demo
