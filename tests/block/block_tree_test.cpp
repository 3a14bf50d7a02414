// The parser on nodes in memory: recognition, the node kinds and lengths, nesting
// and the frame order, the operations on a parsed tree, and refusal of containers
// whose fields cannot be trusted.
#include "block/block_tree.h"

#include <gtest/gtest.h>

#include "block_fixture.h"

namespace qv {
namespace {

using namespace test;
using namespace test::block;

// big selects the package's endianness for the case, since recognition depends on it.
struct DetectCase {
  const char* name;
  Bytes bytes;
  bool big;
  ContentType expected;
};

// Writes each word at a 4-byte step, then resizes to length with 0x99 filler; a length shorter
// than the words cuts them, as PackFieldsDoNotFit does with 11 bytes for three words.
Bytes Words(std::initializer_list<std::uint32_t> words, std::size_t length, bool big = false) {
  Bytes b;
  std::size_t at = 0;
  for (auto w : words) PutWord(b, (at++) * 4, w, big);
  b.resize(length, 0x99);
  return b;
}

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

// The store's endianness is set before detection, because the same bytes are recognised or not
// depending on it.
TEST_P(DetectTest, Recognises) {
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), "/nonexistent");
  store.packageBigEndian = GetParam().big;
  EXPECT_EQ(DetectContent(store, GetParam().bytes), GetParam().expected);
}

// Worked rule: {0, 4, 7} in 12 bytes gives 4 + 7 = 11 < 12, an OffsetPack, while {0, 4, 8} gives
// 12, which is not below 12, so None. Little-endian sets and packs are refused in a big-endian
// package while a LINK is recognised in either.
INSTANTIATE_TEST_SUITE_P(
    Formats, DetectTest,
    ::testing::Values(
        DetectCase{"SetLittle", TextureSet({}), false, ContentType::TextureSet},
        DetectCase{"SetBigIsG1TG", TextureSet({}, true), true, ContentType::TextureSet},
        DetectCase{"SetLittleBytesInBigPackage", TextureSet({}), true, ContentType::None},
        DetectCase{"Link", Link({SoundLeaf(4)}), false, ContentType::Link},
        DetectCase{"LinkInBigPackage", Link({SoundLeaf(4)}), true, ContentType::Link},
        DetectCase{"SoundContainer", SoundContainer(SoundLeaf(4)), false, ContentType::SoundContainer},
        DetectCase{"SoundContainerBigIsG1L_", SoundContainer(SoundLeaf(4), 0, true), true,
                   ContentType::SoundContainer},
        DetectCase{"Sound", SoundLeaf(8), false, ContentType::None},
        DetectCase{"Empty", Bytes{}, false, ContentType::None},
        DetectCase{"ThreeBytes", Bytes{'L', 'I', 'N'}, false, ContentType::None},
        // 0, then 4, then a length: a pack without entries when 4 + length < block length.
        DetectCase{"PackWithoutEntries", Words({0, 4, 7}, 12), false, ContentType::OffsetPack},
        DetectCase{"PackWithoutEntriesEndingAtEnd", Words({0, 4, 8}, 12), false, ContentType::None},
        DetectCase{"PackFieldsDoNotFit", Words({0, 4, 6}, 11), false, ContentType::None},
        DetectCase{"PackOneEntryEndingAtEnd", OffsetPack({Pattern(20, 1)}), false, ContentType::None},
        DetectCase{"PackOneEntryWithRoomAfter", OffsetPack({Pattern(20, 1)}, 1), false,
                   ContentType::OffsetPack},
        DetectCase{"PackTwoEntries", OffsetPack({Pattern(20, 1), Pattern(3, 2)}), false,
                   ContentType::OffsetPack},
        DetectCase{"PackFirstOffsetWrong", Words({1, 16, 4}, 40), false, ContentType::None},
        DetectCase{"PackBigInBigPackage", OffsetPack({Pattern(20, 1)}, 1, true), true,
                   ContentType::OffsetPack},
        DetectCase{"PackLittleInBigPackage", OffsetPack({Pattern(20, 1)}, 1), true, ContentType::None},
        // 8N + 4 computed without 32-bit wrap-around: N = 0x20000000 gives 2^32 + 4, not 4.
        DetectCase{"PackCountWrap", Words({0x20000000, 4, 4}, 64), false, ContentType::None}),
    [](const auto& info) { return std::string(info.param.name); });

class ParseTest : public BlockFixture {
 protected:
  // Parses `bytes` as a child node at `depth` the way a container's entry is parsed.
  BlockNode& Parse(const Bytes& bytes, std::uint32_t depth = 1) {
    // Builds the node by hand with 256 spare bytes, as a loaded leaf has, and a path of 1, 2, … up
    // to depth, then parses it in place; the node is a member, so the returned reference stays
    // valid until the next Parse.
    tree.Clear();
    node = BlockNode();
    node.bytes = Buffer::TryAllocate(bytes.size() + 256, true);
    std::copy(bytes.begin(), bytes.end(), node.bytes.data());
    node.length = node.storedLength = std::uint32_t(bytes.size());
    node.depth = depth;
    for (std::uint32_t k = 1; k <= depth; ++k) node.path[k] = std::uint16_t(k);
    ParseNode(store, tree, node);
    return node;
  }
  BlockNode node;
};

TEST_F(ParseTest, TextureHeaderLengthsAndTopLevel) {
  struct Case {
    Texture texture;
    std::size_t top;  // header and top level: what the set must hold at least
  };
  const Case cases[] = {
      {{.format = 6, .log2Width = 8, .log2Height = 7}, 8 + 16384},           // 256 x 128 DXT1
      {{.format = 1, .log2Width = 8, .log2Height = 7}, 8 + 131072},          // 32-bit
      {{.format = 5, .log2Width = 4, .log2Height = 4}, 8 + 256},             // DXT5
      {{.format = 6, .log2Width = 4, .log2Height = 2, .extendedHeader = true}, 20 + 32},
      {{.format = 5, .log2Width = 3, .log2Height = 3, .lowerLevels = 21}, 8 + 64},
  };
  for (const auto& c : cases) {
    // A texture followed by another holds every byte up to it, lower levels included.
    const Bytes tex = c.texture.bytes();
    // Followed by another texture, the first leaf runs up to the second's start and so holds every
    // lower level.
    Parse(TextureSet({tex, Texture{.seed = 9}.bytes()}));
    ASSERT_EQ(node.kind, KindTextureSet);
    ASSERT_EQ(node.children.size(), 2u);
    const BlockNode& leaf = node.children[0];
    EXPECT_EQ(leaf.kind, KindTexture);
    EXPECT_EQ(leaf.length, tex.size());
    EXPECT_EQ(leaf.storedLength, tex.size());
    EXPECT_EQ(Content(leaf), tex);

    // The last texture runs to the set's end, which must hold its top level.
    const Bytes top(tex.begin(), tex.begin() + std::ptrdiff_t(c.top));
    // As the last entry, the texture runs to the set's end. Exactly header plus top level is
    // accepted; for the DXT5 16 × 16 case that is 8 + 256 = 264 bytes, and 263 is refused, leaving
    // the set raw and the tree damaged.
    Parse(TextureSet({Texture{.seed = 9}.bytes(), top}));
    ASSERT_EQ(node.kind, KindTextureSet) << c.top;
    EXPECT_EQ(Content(node.children[1]), top);
    const Bytes cut(top.begin(), top.end() - 1);
    Parse(TextureSet({Texture{.seed = 9}.bytes(), cut}));
    EXPECT_EQ(node.kind, KindRaw) << c.top;
    EXPECT_TRUE(tree.damaged);
  }
}

// Only the exact value 12 in the word at 8 marks the 20-byte header; 13 leaves it at 8, so a 4 × 4
// DXT5 texture is 8 + 16 bytes.
TEST_F(ParseTest, TextureWordAtEightOnlyTwelveExtendsTheHeader) {
  // An 8-byte header whose first pixel word happens to be 13: still 8 bytes.
  Bytes tex = Texture{.format = 5, .log2Width = 2, .log2Height = 2}.bytes();
  PutWord(tex, 8, 13);
  Parse(TextureSet({tex}));
  EXPECT_EQ(node.children.at(0).length, 8u + 16);
  // In a big-endian package the word is read big-endian: 00 00 00 0C is 12.
  store.packageBigEndian = true;
  // With the extended header written big-endian, the word is read as 12 and the length becomes 20
  // + 16.
  Bytes big = Texture{.format = 5, .log2Width = 2, .log2Height = 2, .extendedHeader = true}.bytes(true);
  Parse(TextureSet({big}, true));
  EXPECT_EQ(node.children.at(0).length, 20u + 16);
}

// An empty set is a container with no children, no content bytes and no frames, and it is not
// counted as damage.
TEST_F(ParseTest, EmptyTextureSetIsAContainerWithoutFrames) {
  Parse(TextureSet({}));
  EXPECT_EQ(node.kind, KindTextureSet);
  EXPECT_TRUE(node.children.empty());
  EXPECT_EQ(node.headerLength, 28u);
  EXPECT_TRUE(node.bytes.empty());
  EXPECT_EQ(node.storedLength, 0u);
  EXPECT_TRUE(tree.frames.empty());
  EXPECT_FALSE(tree.damaged);
}

// A nonzero word at 20 marks the table at 16, and the header is then 32 bytes instead of 48; both
// layouts must yield the same two children.
TEST_F(ParseTest, LinkTableAt16Or32) {
  const Bytes a = SoundLeaf(5, 1), b = SoundLeaf(9, 2);
  for (bool at16 : {false, true}) {
    Bytes link = Link({a, b}, {.tableAt16 = at16});
    EXPECT_EQ(GetWord(link, 20) != 0, at16);
    Parse(link);
    ASSERT_EQ(node.kind, KindLink) << at16;
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(Content(node.children[0]), a);
    EXPECT_EQ(Content(node.children[1]), b);
    EXPECT_EQ(node.headerLength, at16 ? 32u : 48u);
  }
}

// Frames are listed depth first in child order. Only sound leaves enter the sound list, not
// textures, and the G1L container at {0, 2, 1} is a node but not a frame.
TEST_F(ParseTest, FramesInDepthFirstOrderWithPaths) {
  // LINK { set { tex, tex }, sound, pack { sound, g1l { sound } } }
  const Bytes set = TextureSet({Texture{}.bytes(), Texture{.seed = 3}.bytes()});
  const Bytes pack = OffsetPack({SoundLeaf(3), SoundContainer(SoundLeaf(6))}, 4);
  tree.Clear();
  ASSERT_EQ(Load(Link({set, SoundLeaf(2), pack})), LoadStatus::Ok);
  const std::vector<FrameEntry> frames = {Entry(2, {0, 0, 0}), Entry(2, {0, 0, 1}), Entry(1, {0, 1}),
                                          Entry(2, {0, 2, 0}), Entry(3, {0, 2, 1, 0})};
  EXPECT_EQ(tree.frames, frames);
  const std::vector<FrameEntry> sounds = {frames[2], frames[3], frames[4]};
  EXPECT_EQ(tree.sounds, sounds);
  EXPECT_EQ(DebugCode(frames[0]), "000000000000");
  EXPECT_EQ(DebugCode(frames[1]), "000000000001");
  EXPECT_EQ(DebugCode(frames[2]), "000000010000");
  EXPECT_EQ(DebugCode(frames[4]), "000000020001");
  EXPECT_EQ(Node(frames[4]).kind, KindSound);
  EXPECT_EQ(Node(Entry(2, {0, 2, 1})).kind, KindSoundContainer);
  EXPECT_EQ(Node(frames[4]).depth, 3u);
  EXPECT_EQ(Node(frames[4]).path, frames[4].path);
  EXPECT_EQ(Node(Entry(1, {0, 2})).kind, KindOffsetPack);
}

// A packed child is unpacked and parsed like any other, yet keeps kZp1 so it can be packed the
// same way when written; its inner sound and the sibling give two frames.
TEST_F(ParseTest, PackedChildIsUnpackedAndKeepsItsPacking) {
  const Bytes inner = Link({SoundLeaf(40, 5)});
  const Bytes packed = Zp1(store, inner);
  Parse(Link({packed, SoundLeaf(3)}));
  ASSERT_EQ(node.children.size(), 2u);
  const BlockNode& child = node.children[0];
  EXPECT_EQ(child.packing, std::uint32_t(kZp1));
  EXPECT_EQ(child.kind, KindLink);
  ASSERT_EQ(child.children.size(), 1u);
  EXPECT_EQ(Content(child.children[0]), SoundLeaf(40, 5));
  EXPECT_EQ(tree.frames.size(), 2u);
  EXPECT_FALSE(tree.damaged);
}

// A refused container stays a raw leaf with its bytes, gives no frames, and marks
// the tree damaged; its siblings are parsed as usual.
struct HostileCase {
  const char* name;
  Bytes bytes;
};

// Takes the bytes by value, so each case changes its own copy and calls can be nested to change
// two words.
Bytes Changed(Bytes b, std::size_t at, std::uint32_t v) {
  PutWord(b, at, v);
  return b;
}

std::vector<HostileCase> HostileCases() {
  const Bytes leaf = SoundLeaf(8);
  const Bytes link = Link({leaf, leaf});  // table at 32, entries at 48 and 88
  const Bytes set = TextureSet({Texture{}.bytes(), Texture{}.bytes()});
  const Bytes g1l = SoundContainer(leaf);
  return {
      {"LinkEntryPastEnd", Changed(link, 32 + 8 + 4, 41)},
      {"LinkOffsetPastEnd", Changed(link, 32 + 8, std::uint32_t(link.size() + 1))},
      {"LinkOffsetWraps", Changed(Changed(link, 40, 0xFFFFFFF0), 44, 0x20)},
      {"LinkTableOutsideHeader", Changed(link, 4, 3)},
      {"LinkHeaderPastEnd", Changed(Link({}), 32, 1000)},
      {"LinkTooShortForTable", Bytes{'L', 'I', 'N', 'K', 0, 0, 0, 0}},
      // Each entry lies inside, but together they hold more than the container.
      {"LinkEntriesOverlapBeyondSize", Changed(Changed(link, 40, 0), 44, std::uint32_t(link.size()))},
      {"SetCountTooLarge", Changed(set, 16, 0x7FFFFFFF)},
      {"SetTablePastEnd", Changed(TextureSet({}), 16, 1)},
      {"SetTexturePastEnd", Changed(set, 28 + 8 + 4, 0x100000)},
      {"SetTextureHeaderDoesNotFit", Changed(set, 28 + 8 + 4, std::uint32_t(set.size() - 36 - 4))},
      {"SetTopLevelDoesNotFit", [&] {
         Bytes b = set;
         // The index lands two bytes into the second texture's header, past the set header and the
         // first texture.
         b[SetHeaderLength(2) + Texture{}.bytes().size() + 2] = 0xFF;  // 32768 x 32768
         return b;
       }()},
      {"SoundContainerTotalBelow28", Changed(g1l, 8, 27)},
      {"SoundContainerSoundPastEnd", Changed(g1l, 8, std::uint32_t(g1l.size() + 1))},
      {"SoundContainerHeaderBelow28", Changed(g1l, 12, 20)},
      {"SoundContainerHeaderPastEnd", Changed(g1l, 12, std::uint32_t(g1l.size() + 1))},
      {"SoundContainerTooShort", Bytes(g1l.begin(), g1l.begin() + 20)},
      {"Zp1StreamCut", [] {
         // The cases are built when the suite is instantiated, before any fixture exists, so a
         // store of its own is needed to pack the stream.
         RecordingUi ui;
         Store s(ui, DefaultFileSystem(), "/nonexistent");
         Bytes z = Zp1(s, Pattern(5000, 1));
         z.resize(2048 + 10);  // the first chunk runs past the end
         return z;
       }()},
  };
}

class HostileTest : public ParseTest, public ::testing::WithParamInterface<HostileCase> {};

// The bad bytes sit between a valid set and a sound, so the test also shows the siblings on both
// sides still being parsed.
TEST_P(HostileTest, RefusedContainerKeepsItsBytes) {
  const Bytes& bad = GetParam().bytes;
  const Bytes good = TextureSet({Texture{}.bytes()});
  ASSERT_EQ(Load(Link({good, bad, SoundLeaf(4)})), LoadStatus::Damaged);
  EXPECT_TRUE(tree.damaged);
  ASSERT_EQ(tree.root.children.size(), 3u);
  const BlockNode& refused = tree.root.children[1];
  EXPECT_EQ(refused.kind, KindRaw);
  EXPECT_EQ(refused.packing, std::uint32_t(kStored));
  EXPECT_TRUE(refused.children.empty());
  EXPECT_EQ(Content(refused), bad);
  // Only the texture in the first child and the sound in the third are frames; the refused middle
  // child gives none.
  EXPECT_EQ(tree.frames, (std::vector<FrameEntry>{Entry(2, {0, 0, 0}), Entry(1, {0, 2})}));
  // Writing the block back keeps the refused bytes.
  const Bytes saved = Save();
  ASSERT_EQ(LoadPack(), LoadStatus::Damaged);
  EXPECT_EQ(Content(tree.root.children.at(1)), bad);
  EXPECT_EQ(tree.frames.size(), 2u);
  EXPECT_EQ(saved, Link({good, bad, SoundLeaf(4)}));
}

INSTANTIATE_TEST_SUITE_P(Fields, HostileTest, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Wraps a 4-byte sound leaf in the given number of LINKs, the outermost last.
Bytes Nested(int links) {
  Bytes bytes = SoundLeaf(4);
  for (int i = 0; i < links; ++i) bytes = Link({bytes});
  return bytes;
}

TEST_F(ParseTest, NestingStopsFifteenLevelsBelowTheRoot) {
  // k LINKs around a sound: the outer one is the root, the sound lies at depth k.
  ASSERT_EQ(Load(Nested(15)), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 1u);
  EXPECT_EQ(tree.frames[0].depth, 15u);
  EXPECT_EQ(Node(tree.frames[0]).kind, KindSound);

  // One more: the LINK at depth 15 may not have children and stays a raw leaf.
  ASSERT_EQ(Load(Nested(16)), LoadStatus::Damaged);
  EXPECT_TRUE(tree.frames.empty());
  const BlockNode* deepest = &tree.root;
  while (!deepest->children.empty()) deepest = &deepest->children[0];
  EXPECT_EQ(deepest->depth, 15u);
  EXPECT_EQ(deepest->kind, KindRaw);
  // The refused node keeps its own bytes, a LINK around the sound, and saving reproduces all 16
  // levels unchanged.
  EXPECT_EQ(Content(*deepest), Nested(1));
  EXPECT_EQ(Save(), Nested(16));
}

// At depth 15 a container without children is accepted, but one with a child would put that child
// past the depth bound, so it is refused and the tree is damaged.
TEST_F(ParseTest, ContainerAtDepthFifteenWithoutChildrenIsFine) {
  Parse(TextureSet({}), 15);
  EXPECT_EQ(node.kind, KindTextureSet);
  EXPECT_FALSE(tree.damaged);
  Parse(TextureSet({Texture{}.bytes()}), 15);
  EXPECT_EQ(node.kind, KindRaw);
  EXPECT_TRUE(tree.damaged);
}

TEST_F(ParseTest, ManyEntriesUpToTheIndexLimit) {
  // 65536 children fill the 16-bit path index: at depth 0 the last child's index is 0xFFFF, and a
  // 65537th entry cannot be indexed, so the whole LINK is refused and keeps its bytes.
  std::vector<Bytes> entries(65536, Bytes{1});
  Parse(Link(entries), 0);
  EXPECT_EQ(node.kind, KindLink);
  ASSERT_EQ(node.children.size(), 65536u);
  EXPECT_EQ(node.children.back().path[1], 0xFFFF);
  EXPECT_FALSE(tree.damaged);

  entries.push_back(Bytes{2});
  const Bytes tooMany = Link(entries);
  Parse(tooMany, 0);
  EXPECT_EQ(node.kind, KindRaw);
  EXPECT_TRUE(tree.damaged);
  EXPECT_EQ(Content(node), tooMany);
}

TEST_F(ParseTest, SelfContainingEntriesStayBounded) {
  // Every entry names the whole LINK again: without a bound this nests 15 levels of
  // 1000 children each. Children are parts of their container, so it is refused.
  Bytes link = Link(std::vector<Bytes>(1000, Bytes(1)));
  // The first entry is stretched to run from its offset to the LINK's end, and every other entry
  // names the whole LINK from offset 0.
  PutWord(link, 36, std::uint32_t(link.size() - GetWord(link, 32)));
  for (std::size_t i = 1; i < 1000; ++i) {
    PutWord(link, 32 + 8 * i, 0);
    PutWord(link, 36 + 8 * i, std::uint32_t(link.size()));
  }
  Parse(link);
  EXPECT_EQ(node.kind, KindRaw);
  EXPECT_TRUE(tree.damaged);
  EXPECT_EQ(Content(node), link);
}

// A path must end at a node: an index past the children, one step below a leaf, a missing child,
// or a depth past the bound all give null.
TEST_F(BlockFixture, FindNodeFollowsThePath) {
  ASSERT_EQ(Load(Link({SoundLeaf(1), Link({SoundLeaf(2), SoundLeaf(3)})})), LoadStatus::Ok);
  EXPECT_EQ(FindNode(tree, Entry(0, {})), &tree.root);
  EXPECT_EQ(FindNode(tree, Entry(2, {0, 1, 1})), &tree.root.children[1].children[1]);
  EXPECT_EQ(FindNode(tree, Entry(2, {0, 1, 2})), nullptr);
  EXPECT_EQ(FindNode(tree, Entry(3, {0, 1, 1, 0})), nullptr);
  EXPECT_EQ(FindNode(tree, Entry(1, {0, 7})), nullptr);
  FrameEntry tooDeep;
  tooDeep.depth = 16;
  EXPECT_EQ(FindNode(tree, tooDeep), nullptr);
}

// frames[1] is the sound inside the Zp1-packed child. Replacing it copies the data, marks the leaf
// and the root modified and leaves the untouched sibling unmarked.
TEST_F(BlockFixture, ReplaceLeafDataCopiesAndMarksModified) {
  ASSERT_EQ(Load(Link({SoundLeaf(1), Zp1(store, SoundLeaf(3000, 4))})), LoadStatus::Ok);
  ASSERT_FALSE(tree.root.modified);
  const Bytes data = SoundLeaf(77, 9);
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[1], data));
  const BlockNode& leaf = Node(tree.frames[1]);
  EXPECT_EQ(Content(leaf), data);
  EXPECT_TRUE(leaf.modified);
  EXPECT_TRUE(tree.root.modified);
  EXPECT_EQ(leaf.packing, std::uint32_t(kZp1));  // packed again the same way when written
  EXPECT_FALSE(tree.root.children[0].modified);
  // Containers and missing nodes are not leaves.
  EXPECT_FALSE(ReplaceLeafData(store, tree, Entry(0, {}), data));
  EXPECT_FALSE(ReplaceLeafData(store, tree, Entry(1, {0, 5}), data));
}

// FreeNode drops the kind, children, header and lengths, but leaves modified and packing as they
// were.
TEST_F(BlockFixture, FreeNodeReleasesTheSubtree) {
  ASSERT_EQ(Load(Link({TextureSet({Texture{}.bytes()}), SoundLeaf(2)})), LoadStatus::Ok);
  tree.root.modified = true;
  tree.root.packing = kZp1;
  FreeNode(tree.root);
  EXPECT_EQ(tree.root.kind, KindRaw);
  EXPECT_TRUE(tree.root.children.empty());
  EXPECT_TRUE(tree.root.header.empty());
  EXPECT_EQ(tree.root.headerLength, 0u);
  EXPECT_EQ(tree.root.length, 0u);
  // Left for the next load to set.
  EXPECT_TRUE(tree.root.modified);
  EXPECT_EQ(tree.root.packing, std::uint32_t(kZp1));
}

TEST(TempPackPathTest, FolderAndEightDigitName) {
  // The eight-digit name is the index minus one, so 1 gives 00000000 and 19999 gives 00019998;
  // index 0 has no name and gives an empty path.
  EXPECT_EQ(TempPackPath("/tool", "DATA0.VLK", 1), std::filesystem::path("/tool/temppacks/DATA0.VLK/00000000.sbd"));
  EXPECT_EQ(TempPackPath("/tool", "DATA0.VLK", 19999),
            std::filesystem::path("/tool/temppacks/DATA0.VLK/00019998.sbd"));
  // The folder is named after the package path's file name alone, not its directories.
  EXPECT_EQ(TempPackFolder("/tool", "/game/sound/a.g1l"), std::filesystem::path("/tool/temppacks/a.g1l"));
  EXPECT_TRUE(TempPackPath("/tool", "DATA0.VLK", 0).empty());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

using namespace test;
using namespace test::block;

// Checks, recursively, the shape every parse must leave: containers hold no bytes, their header
// buffer covers headerLength, their child count stays within the limit and each child is one level
// deeper; leaves have no children and a buffer covering their length; no node is past the depth
// bound.
void CheckConsistent(const BlockTree& tree, const BlockNode& node) {
  if (node.isContainer()) {
    EXPECT_TRUE(node.bytes.empty());
    EXPECT_GE(node.header.size(), node.headerLength);
    EXPECT_LE(node.children.size(), kMaxChildren);
    for (const auto& child : node.children) {
      EXPECT_EQ(child.depth, node.depth + 1);
      CheckConsistent(tree, child);
    }
  } else {
    EXPECT_TRUE(node.children.empty());
    EXPECT_GE(node.bytes.size(), node.length);
  }
  EXPECT_LE(node.depth, kMaxDepth);
}

// Fields of a nested block set to values that break it: whatever comes out, the
// tree is consistent, every frame names a leaf, and the block writes back and loads
// again (the sanitizer build checks every access on the way).
TEST_F(BlockFixture, MutatedBlocksStaySafe) {
  const Bytes set = TextureSet({Texture{.format = 5, .log2Width = 3, .log2Height = 3}.bytes(),
                                Texture{.extendedHeader = true, .lowerLevels = 8}.bytes()});
  // The block nests every kind: a set with an extended-header texture, an offset pack holding a
  // G1L and a Zp1-packed LINK, a sound, and a 4-byte trailer, so mutations can reach every parser.
  const Bytes original =
      Link({set, OffsetPack({SoundContainer(SoundLeaf(12)), Zp1(store, Link({set}))}, 3), SoundLeaf(5)},
           {.trailer = 4});
  // Edge values: zero, small header sizes, the largest signed and unsigned words, a value close to
  // wrap-around, and one just past the index limit.
  const std::uint32_t values[] = {0, 1, 4, 12, 28, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0, 65537};
  std::uint32_t seed = 12345;
  // A fixed seed and a linear congruential step make each round the same on every run, so a
  // failing round number can be reproduced.
  auto next = [&] { return seed = seed * 1103515245 + 12345; };
  for (int round = 0; round < 500; ++round) {
    Bytes block = original;
    // Each round overwrites one to three word-aligned positions in a fresh copy of the original.
    for (int k = 0, n = 1 + next() % 3; k < n; ++k) {
      const std::size_t at = (next() % (block.size() / 4)) * 4;
      const std::uint32_t r = next();
      // A third of the writes take an edge value, a third a value within 64 below the block's
      // size, so offsets land near the end, and a third a random word.
      const std::uint32_t v = r % 3 == 0 ? values[(r >> 8) % std::size(values)]
                              : r % 3 == 1 ? std::uint32_t(block.size() - (r >> 8) % 64)
                                           : r >> 4;
      PutWord(block, at, v);
    }
    // Every seventh round also cuts the block to a shorter random length, possibly empty.
    if (round % 7 == 0) block.resize(next() % block.size());
    const LoadStatus status = Load(block);
    ASSERT_TRUE(status == LoadStatus::Ok || status == LoadStatus::Damaged) << round;
    CheckConsistent(tree, tree.root);
    for (const auto& f : tree.frames) {
      const BlockNode* leaf = FindNode(tree, f);
      ASSERT_NE(leaf, nullptr);
      EXPECT_TRUE(leaf->isFrame());
    }
    if (!tree.frames.empty()) {
      // Replacing the last frame marks the path to it modified, so the save below rebuilds the
      // containers rather than only copying the bytes that were read.
      ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames.back(), SoundLeaf(3)));
    }
    ui.Clear();
    const bool saved = SaveTempPack(store, tree, packPath());
    if (!saved) continue;  // e.g. a table at 16 whose first entry became empty
    const LoadStatus again = LoadPack();
    // Whatever was saved must load again as Ok or Damaged, never as a failed read.
    EXPECT_TRUE(again == LoadStatus::Ok || again == LoadStatus::Damaged) << round;
  }
}

}  // namespace
}  // namespace qv
