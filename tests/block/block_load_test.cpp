// Loading a block from a file: the root's packing, where its children's bytes come
// from, big stored blocks, and reads that fail.
#include <gtest/gtest.h>

#include "block_fixture.h"
#include "platform/files.h"

namespace qv {
namespace {

using namespace test;
using namespace test::block;

using LoadTest = BlockFixture;

// A bare sound leaf becomes the root itself rather than a child, so its one frame sits at depth 0
// with an empty path and is listed both as a frame and as a sound; a fresh load leaves nothing
// marked modified.
TEST_F(LoadTest, LooseSoundFileIsOneFrame) {
  const Bytes sound = SoundLeaf(100);
  ASSERT_EQ(Load(sound), LoadStatus::Ok);
  EXPECT_EQ(tree.root.kind, KindSound);
  EXPECT_EQ(Content(tree.root), sound);
  EXPECT_EQ(tree.root.storedLength, sound.size());
  EXPECT_EQ(tree.frames, std::vector<FrameEntry>{Entry(0, {})});
  EXPECT_EQ(tree.sounds, std::vector<FrameEntry>{Entry(0, {})});
  EXPECT_EQ(DebugCode(tree.frames[0]), "000000000000");
  EXPECT_FALSE(tree.root.modified);
  EXPECT_FALSE(tree.damaged);
}

// Content matching no known type loads as Ok and stays a raw root; a raw node is not a frame, so
// no frames are listed, and being unrecognised does not mark the tree damaged.
TEST_F(LoadTest, UnrecognisedContentIsARawRootWithoutFrames) {
  const Bytes raw = Pattern(300, 7);
  ASSERT_EQ(Load(raw), LoadStatus::Ok);
  EXPECT_EQ(tree.root.kind, KindRaw);
  EXPECT_EQ(Content(tree.root), raw);
  EXPECT_TRUE(tree.frames.empty());
  EXPECT_FALSE(tree.damaged);
}

// Texture a carries 80 bytes of lower levels past its top level and b has the extended header, so
// each child's length must reach to the next texture's start rather than stop at its top level.
TEST_F(LoadTest, StoredTextureSetChildrenHoldTheirLowerLevels) {
  const Texture a{.levels = 3, .format = 5, .log2Width = 4, .log2Height = 4, .seed = 1, .lowerLevels = 80};
  const Texture b{.levels = 1, .format = 1, .log2Width = 2, .log2Height = 3, .extendedHeader = true, .seed = 2};
  const Texture c{.levels = 2, .format = 6, .log2Width = 3, .log2Height = 3, .seed = 3, .lowerLevels = 8};
  const Bytes set = TextureSet({a.bytes(), b.bytes(), c.bytes()});
  ASSERT_EQ(Load(set), LoadStatus::Ok);
  EXPECT_EQ(tree.root.kind, KindTextureSet);
  EXPECT_EQ(tree.root.headerLength, SetHeaderLength(3));
  // The root keeps the set's header bytes but, as a container, holds no content bytes and a stored
  // length of 0.
  EXPECT_EQ(Bytes(tree.root.header.data(), tree.root.header.data() + 52), Bytes(set.begin(), set.begin() + 52));
  EXPECT_TRUE(tree.root.bytes.empty());
  EXPECT_EQ(tree.root.storedLength, 0u);
  ASSERT_EQ(tree.frames.size(), 3u);
  const Texture* textures[] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    const BlockNode& leaf = Node(tree.frames[i]);
    const Bytes whole = textures[i]->bytes();
    EXPECT_EQ(leaf.kind, KindTexture);
    EXPECT_EQ(tree.frames[i], Entry(1, {0, std::uint16_t(i)}));
    EXPECT_EQ(leaf.length, whole.size());
    EXPECT_EQ(leaf.storedLength, whole.size());
    // Each leaf gets its own buffer with at least 256 bytes past its content, and the loop below
    // checks that those bytes are zero.
    ASSERT_GE(leaf.bytes.size(), whole.size() + 256);
    EXPECT_EQ(Content(leaf), whole);
    // Past the texture, the spare bytes are zero.
    EXPECT_TRUE(std::all_of(leaf.bytes.data() + whole.size(), leaf.bytes.data() + leaf.bytes.size(),
                            [](std::uint8_t v) { return v == 0; }));
  }
}

TEST_F(LoadTest, TextureBytesRunToTheNextStartWhateverTheTableOrder) {
  const Texture a{.levels = 3, .format = 5, .log2Width = 3, .log2Height = 3, .seed = 1, .lowerLevels = 24};
  const Texture b{.levels = 2, .format = 6, .log2Width = 3, .log2Height = 2, .seed = 2, .lowerLevels = 8};
  const Texture c{.levels = 2, .format = 1, .log2Width = 1, .log2Height = 1, .seed = 3, .lowerLevels = 4};
  const Bytes ta = a.bytes(), tb = b.bytes(), tc = c.bytes();
  // The table lists the textures as c, a, b while the bytes hold a, b, c.
  Bytes set = TextureSet({ta, tb, tc});
  // The three offset words are rewritten so that entry 0 points at c, entry 1 at a and entry 2 at
  // b; frames follow the table order, while each texture's end is found from the starts in byte
  // order.
  const std::uint32_t at = std::uint32_t(SetTableAt(3));
  const std::uint32_t oa = GetWord(set, at), ob = GetWord(set, at + 4), oc = GetWord(set, at + 8);
  PutWord(set, at, oc);
  PutWord(set, at + 4, oa);
  PutWord(set, at + 8, ob);
  ASSERT_EQ(Load(set), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 3u);
  EXPECT_EQ(Content(Node(tree.frames[0])), tc);
  EXPECT_EQ(Content(Node(tree.frames[1])), ta);
  EXPECT_EQ(Content(Node(tree.frames[2])), tb);

  // Two entries on the same texture: both hold it whole while the copies fit in
  // the set; beyond that each keeps its top level, so a hostile table cannot have
  // the set copied once per entry.
  PutWord(set, at + 4, oc);
  // Entries 0 and 1 now both point at c; two whole copies of c still fit within the set, so both
  // leaves hold it entire.
  ASSERT_EQ(Load(set), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 3u);
  EXPECT_EQ(Content(Node(tree.frames[0])), tc);
  EXPECT_EQ(Content(Node(tree.frames[1])), tc);
  EXPECT_EQ(Content(Node(tree.frames[2])), tb);
  // Entries 0 and 1 now both point at a, whose second copy would exceed the set's header length.
  PutWord(set, at, oa);
  PutWord(set, at + 4, oa);
  ASSERT_GT(ta.size(), SetHeaderLength(3));  // a second copy of a does not fit in the set
  ASSERT_EQ(Load(set), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 3u);
  // Once the copies exceed that bound, the leaves keep only header and top level (leafLength); the
  // expectations show this for b as well, even though it is listed only once.
  EXPECT_EQ(Content(Node(tree.frames[0])), Bytes(ta.begin(), ta.begin() + std::ptrdiff_t(a.leafLength())));
  EXPECT_EQ(Content(Node(tree.frames[1])), Content(Node(tree.frames[0])));
  EXPECT_EQ(Content(Node(tree.frames[2])), Bytes(tb.begin(), tb.begin() + std::ptrdiff_t(b.leafLength())));
}

// The root is Zp1-packed and its second child is packed on its own, so the packing is recorded per
// node; the sound sits at depth 1 and the texture one level deeper inside the set, each path
// starting with 0 for the root.
TEST_F(LoadTest, Zp1BlockHoldingALink) {
  const Bytes packedChild = Zp1(store, TextureSet({Texture{}.bytes()}));
  const Bytes content = Link({SoundLeaf(20), packedChild});
  ASSERT_EQ(Load(Zp1(store, content)), LoadStatus::Ok);
  EXPECT_EQ(tree.root.packing, std::uint32_t(kZp1));
  EXPECT_EQ(tree.root.kind, KindLink);
  ASSERT_EQ(tree.root.children.size(), 2u);
  EXPECT_EQ(tree.root.children[1].packing, std::uint32_t(kZp1));
  EXPECT_EQ(tree.root.children[1].kind, KindTextureSet);
  EXPECT_EQ(tree.frames, (std::vector<FrameEntry>{Entry(1, {0, 0}), Entry(2, {0, 1, 0})}));
  EXPECT_EQ(Content(Node(tree.frames[1])), Texture{}.bytes());
}

// The block lies at offset 1000 with 500 unrelated bytes after it; only the given length is read,
// so none of those bytes count as a trailer.
TEST_F(LoadTest, BlockInsideADataFile) {
  const Bytes block = Link({SoundLeaf(12), SoundLeaf(13)});
  Bytes file = Pattern(1000, 0x33);
  file.insert(file.end(), block.begin(), block.end());
  Append(file, Pattern(500, 0x44));
  WriteBytes(blockPath(), file);
  ASSERT_EQ(LoadBlockTree(store, tree, blockPath(), 1000, std::uint32_t(block.size())), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 2u);
  EXPECT_EQ(Content(Node(tree.frames[1])), SoundLeaf(13));
  // The trailing bytes of the data file are not part of the block.
  EXPECT_EQ(tree.root.trailerLength, 0u);
}

// With a big-endian package the set's magic reads as G1TG at bytes 48 to 52. Frame 0 is 20 header
// bytes plus 32 for an 8 × 4 DXT5 top level at one byte per pixel. The sound is frame 2 because
// the two textures come first.
TEST_F(LoadTest, BigEndianPackageReadsCountsLittleEndian) {
  store.packageBigEndian = true;
  const Texture t{.format = 5, .log2Width = 3, .log2Height = 2, .extendedHeader = true};
  const Bytes block = Link({TextureSet({t.bytes(true), t.bytes(true)}, true), SoundContainer(SoundLeaf(9), 0, true)});
  EXPECT_EQ(Bytes(block.begin() + 48, block.begin() + 52), (Bytes{'G', '1', 'T', 'G'}));
  ASSERT_EQ(Load(block), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 3u);
  EXPECT_EQ(Node(tree.frames[0]).length, 20u + 32);
  EXPECT_EQ(Node(tree.frames[2]).kind, KindSound);
  EXPECT_EQ(tree.frames[2], Entry(2, {0, 1, 0}));
}

// A zero length is not a failed read: the tree is an empty raw root with no frames and is not
// damaged.
TEST_F(LoadTest, EmptyBlock) {
  WriteBytes(blockPath(), Pattern(10, 1));
  EXPECT_EQ(LoadBlockTree(store, tree, blockPath(), 4, 0), LoadStatus::Ok);
  EXPECT_EQ(tree.root.kind, KindRaw);
  EXPECT_TRUE(tree.frames.empty());
  EXPECT_FALSE(tree.damaged);
}

// SoundLeaf(10) is 42 bytes long, as the last check confirms, so each case below asks for bytes
// outside the file or from a file that does not exist.
TEST_F(LoadTest, ReadsThatFailLeaveNoBytes) {
  WriteBytes(blockPath(), SoundLeaf(10));
  struct Case {
    std::filesystem::path path;
    std::uint64_t offset;
    std::uint32_t length;
  };
  const Case cases[] = {
      {blockPath(), 0, 43},                      // one byte past the end
      {blockPath(), 40, 8},                      // starts inside, ends outside
      {blockPath(), 0xFFFFFFFFFFFFFFF0ull, 32},  // position wraps
      {dir / "missing.bin", 0, 10},
  };
  for (const auto& c : cases) {
    // Cleared per case so that no bytes or frames from an earlier case can satisfy the checks.
    tree.Clear();
    EXPECT_EQ(LoadBlockTree(store, tree, c.path, c.offset, c.length), LoadStatus::ReadFailed);
    EXPECT_TRUE(tree.damaged);
    EXPECT_TRUE(tree.root.bytes.empty());
    EXPECT_TRUE(tree.frames.empty());
    // Such a tree cannot be written: it would shadow the block with nothing.
    EXPECT_FALSE(SaveTempPack(store, tree, packPath()));
    EXPECT_FALSE(std::filesystem::exists(packPath()));
  }
  // A failed load creates no file and leaves the block file's size unchanged.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bin"));
  EXPECT_EQ(std::filesystem::file_size(blockPath()), 42u);
}

// When the packed stream itself cannot be unpacked, the root falls back to a raw leaf holding the
// packed bytes as read, with its packing reset to stored.
TEST_F(LoadTest, DamagedZp1RootKeepsItsStoredBytes) {
  Bytes packed = Zp1(store, Link({SoundLeaf(3000)}));
  PutWord(packed, 16, 0x7FFFFFF0);  // first chunk's length far past the end
  ASSERT_EQ(Load(packed), LoadStatus::Damaged);
  EXPECT_TRUE(tree.damaged);
  EXPECT_EQ(tree.root.kind, KindRaw);
  EXPECT_EQ(tree.root.packing, std::uint32_t(kStored));
  EXPECT_EQ(Content(tree.root), packed);
  EXPECT_TRUE(tree.frames.empty());
}

// Here the unpacking succeeds but the LINK's first entry length (at 36, with the table at 32) runs
// past its end; the root stays raw but keeps the Zp1 packing and holds the unpacked content.
TEST_F(LoadTest, DamagedRootContainerKeepsItsContent) {
  Bytes content = Link({SoundLeaf(5)});
  PutWord(content, 36, 9999);
  ASSERT_EQ(Load(Zp1(store, content)), LoadStatus::Damaged);
  EXPECT_EQ(tree.root.kind, KindRaw);
  EXPECT_EQ(tree.root.packing, std::uint32_t(kZp1));
  EXPECT_EQ(Content(tree.root), content);
}

// A stored block beyond the first read: the root's table lies in its first 128 MiB,
// a child beyond it is read from the file.
TEST_F(LoadTest, StoredBlockLargerThanTheFirstRead) {
  // far lies one MiB past the 128 MiB first read, so the second child can only be reached by a
  // separate read from the file.
  constexpr std::uint32_t far = 129u * 1024 * 1024;
  const Bytes near = SoundLeaf(16, 1), late = SoundLeaf(64, 2);
  Bytes start;
  PutText(start, 0, "LINK");
  PutWord(start, 4, 2);
  // A zero word at 20 puts the table at 32: two offset and length pairs, one for near at 64 and
  // one for late at far.
  PutWord(start, 20, 0);  // table at 32
  PutWord(start, 32, 64);
  PutWord(start, 36, std::uint32_t(near.size()));
  PutWord(start, 40, far);
  PutWord(start, 44, std::uint32_t(late.size()));
  start.resize(64);
  Append(start, near);
  // 100 bytes past the last child's end become the root's trailer.
  const std::uint32_t length = far + std::uint32_t(late.size()) + 100;
  {
    // The file is written sparsely, the header at 0 and late at far, then extended by Resize, so
    // no 129 MiB buffer is built in memory.
    FileSystem& files = DefaultFileSystem();
    FileHandle file(files, files.Create(blockPath()));
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(files.WriteAt(file.get(), start.data(), start.size(), 0));
    ASSERT_TRUE(files.WriteAt(file.get(), late.data(), late.size(), far));
    ASSERT_TRUE(files.Resize(file.get(), length));
  }
  ASSERT_EQ(LoadBlockTree(store, tree, blockPath(), 0, length), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 2u);
  EXPECT_EQ(Content(Node(tree.frames[0])), near);
  EXPECT_EQ(Content(Node(tree.frames[1])), late);
  EXPECT_EQ(tree.root.trailerLength, 100u);
}

}  // namespace
}  // namespace qv
