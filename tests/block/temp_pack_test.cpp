// Writing a tree back: round trips for every container kind and packing, the
// layout a rebuilt container has, the node serialiser, and a pack write that fails.
#include <gtest/gtest.h>

#include <tuple>

#include "block_fixture.h"
#include "package/lwc_container.h"

namespace qv {
namespace {

using namespace test;
using namespace test::block;

// One named block content for the round trips; big marks content built big-endian, and SetUp
// copies it into store.packageBigEndian before the block is packed or loaded.
struct Shape {
  const char* name;
  Bytes content;
  bool big = false;
};

// Builds every shape once, when the suite is instantiated. The two Stores serve only to pack the
// nested Zp1 children, one of them big-endian so the BigEndian shape's inner pack has the same
// byte order as the rest of that shape.
std::vector<Shape> Shapes() {
  const Texture dxt1{.format = 6, .log2Width = 3, .log2Height = 2, .seed = 1};
  const Texture dxt5{.levels = 4, .format = 5, .log2Width = 4, .log2Height = 3, .extendedHeader = true, .seed = 2};
  const Texture rgba{.format = 1, .log2Width = 2, .log2Height = 2, .seed = 3};
  const Bytes set = TextureSet({dxt1.bytes(), dxt5.bytes(), rgba.bytes()});
  RecordingUi ui;
  Store little(ui, DefaultFileSystem(), "/nonexistent");
  Store big(ui, DefaultFileSystem(), "/nonexistent");
  big.packageBigEndian = true;
  return {
      {"Sound", SoundLeaf(50)},
      {"Raw", Pattern(77, 5)},
      {"TextureSet", set},
      {"EmptyTextureSet", TextureSet({})},
      {"LinkAt32", Link({set, SoundLeaf(9), Pattern(33, 8)}, {.headerPadding = 16, .trailer = 8})},
      {"LinkAt16", Link({SoundLeaf(4), SoundLeaf(6)}, {.tableAt16 = true})},
      {"EmptyLink", Link({}, {.trailer = 5})},
      {"OffsetPack", OffsetPack({SoundLeaf(10), set}, 4)},
      // Its one entry would end at the block's end without the bytes after it.
      {"OffsetPackOneEntry", OffsetPack({SoundLeaf(10)}, 16)},
      {"SoundContainer", SoundContainer(SoundLeaf(40), 12)},
      {"Nested", Link({OffsetPack({SoundContainer(SoundLeaf(5)), Zp1(little, Link({set}))}, 3), set})},
      {"BigEndian",
       Link({TextureSet({dxt5.bytes(true), dxt1.bytes(true)}, true), SoundContainer(SoundLeaf(7), 0, true),
             Zp1(big, TextureSet({rgba.bytes(true)}, true))}),
       true},
  };
}

// LWC packing needs the codec library in the tool folder's Plugins directory; SetUp skips the LWC
// cases when it is absent instead of failing them.
bool CodecAvailable() {
  return std::filesystem::exists(TestToolFolder() / "Plugins" / kCodecLibraryName);
}

// Runs each of the 12 shapes with each of the 3 packings, 36 cases in all; stored holds the block
// as it would sit in the package.
class RoundTripTest : public BlockFixture,
                      public ::testing::WithParamInterface<std::tuple<Shape, std::uint32_t>> {
 protected:
  // The byte order is set before PackBlock so the packed block and the later load agree on it.
  // kStored keeps the raw content and every other packing keeps PackBlock's output, and a failed
  // pack ends the case in SetUp.
  void SetUp() override {
    if (packing() == kLwc && !CodecAvailable()) GTEST_SKIP() << "no codec library in the tool folder yet";
    store.packageBigEndian = shape().big;
    if (packing() == kStored) {
      stored = shape().content;
    } else {
      Packed p = PackBlock(store, shape().content, packing());
      ASSERT_TRUE(p.ok);
      stored.assign(p.stored.begin(), p.stored.end());
    }
  }
  const Shape& shape() const { return std::get<0>(GetParam()); }
  std::uint32_t packing() const { return std::get<1>(GetParam()); }

  // "LWC" content is at least as long as its container, the tail zero, so a leaf
  // that is the whole content may come back longer by zero bytes.
  void ExpectFrameContents(const std::vector<Bytes>& expected) {
    const auto actual = FrameContents();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      // Frames no longer than expected are compared whole. Only a longer LWC frame takes the
      // prefix path: expected 50 bytes and actual 56 compares the first 50, and the last 6 must
      // all be zero.
      if (packing() != kLwc || actual[i].size() <= expected[i].size()) {
        EXPECT_EQ(actual[i], expected[i]) << "frame " << i + 1;
        continue;
      }
      EXPECT_EQ(Bytes(actual[i].begin(), actual[i].begin() + expected[i].size()), expected[i]) << "frame " << i + 1;
      EXPECT_TRUE(std::all_of(actual[i].begin() + expected[i].size(), actual[i].end(),
                              [](std::uint8_t v) { return v == 0; }));
    }
  }

  // Reads the content of each frame's node in frame order, so index i here matches tree.frames[i]
  // and the expected lists built from it.
  std::vector<Bytes> FrameContents() {
    std::vector<Bytes> all;
    for (const auto& f : tree.frames) all.push_back(Content(Node(f)));
    return all;
  }

  Bytes stored;
};

// Only kStored must come back byte for byte. Zp1 is checked by its unpacked content and LWC only
// through the reload. After reloading the written pack, the frames and their contents must match,
// and no message may have been shown.
TEST_P(RoundTripTest, UnchangedBlockWritesBackItsBytes) {
  ASSERT_EQ(Load(stored), LoadStatus::Ok);
  EXPECT_EQ(tree.root.packing, packing());
  const auto frames = tree.frames;
  const auto contents = FrameContents();
  const Bytes saved = Save();
  if (packing() == kStored) {
    EXPECT_EQ(saved, stored);
  } else if (packing() == kZp1) {
    EXPECT_EQ(Unpack(store, saved), shape().content);
  }
  ASSERT_EQ(LoadPack(), LoadStatus::Ok);
  EXPECT_EQ(tree.root.packing, packing());
  EXPECT_EQ(tree.frames, frames);
  ExpectFrameContents(contents);
  EXPECT_TRUE(ui.shown.empty());
}

// Replaces one leaf with a longer one and checks that a reload finds the same frame list, with
// only that frame's content changed and nothing marked modified.
TEST_P(RoundTripTest, ReplacedLeafLoadsAgainInPlace) {
  ASSERT_EQ(Load(stored), LoadStatus::Ok);
  if (tree.frames.empty()) GTEST_SKIP() << "no frame to replace";
  const auto frames = tree.frames;
  auto contents = FrameContents();
  // The middle frame: a texture becomes a bigger 32-bit one with a mipmap chain,
  // all of which is kept; a sound becomes a longer sound.
  const std::size_t f = frames.size() / 2;
  // The replacement keeps the leaf's kind, so a texture slot gets a texture in the shape's byte
  // order and any other leaf gets a sound.
  const bool texture = Node(frames[f]).kind == KindTexture;
  const Texture replacement{.format = 1, .log2Width = 3, .log2Height = 3, .seed = 0x99, .lowerLevels = 64};
  const Bytes data = texture ? replacement.bytes(shape().big) : SoundLeaf(333, 0x99);
  ASSERT_TRUE(ReplaceLeafData(store, tree, frames[f], data));
  contents[f] = data;
  const Bytes saved = Save();
  ASSERT_EQ(LoadPack(), LoadStatus::Ok);
  EXPECT_FALSE(tree.root.modified);
  EXPECT_EQ(tree.root.packing, packing());
  EXPECT_EQ(tree.frames, frames);
  ExpectFrameContents(contents);
}

// Save streams the tree into the pack, while SerializeNode builds the root's bytes in memory; both
// must give the same content.
TEST_P(RoundTripTest, StreamedAndBuiltBlocksAgree) {
  ASSERT_EQ(Load(stored), LoadStatus::Ok);
  if (!tree.frames.empty()) {
    // A leaf is edited first so both paths also rebuild a modified child, not just copy the loaded
    // bytes.
    ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[0], SoundLeaf(3)));
  }
  const Bytes streamed = Save();
  ASSERT_TRUE(SerializeNode(store, tree.root));
  EXPECT_EQ(Content(tree.root), streamed);
  // Serialising moves each child's bytes into the parent, leaving the child buffers empty.
  for (const auto& child : tree.root.children) EXPECT_TRUE(child.bytes.empty());
}

// Joins the shape name and the packing name, e.g. "SoundZp1". The array is indexed by the packing
// value itself, so its order follows the values of kStored, kLwc and kZp1.
std::string RoundTripName(const ::testing::TestParamInfo<std::tuple<Shape, std::uint32_t>>& info) {
  const char* packings[] = {"Stored", "Lwc", "Zp1"};
  return std::string(std::get<0>(info.param).name) + packings[std::get<1>(info.param)];
}

// Shapes() is called once here, and Combine crosses every shape with each listed packing.
INSTANTIATE_TEST_SUITE_P(Kinds, RoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(Shapes()),
                                            ::testing::Values(std::uint32_t(kStored), std::uint32_t(kZp1),
                                                              std::uint32_t(kLwc))),
                         RoundTripName);

using TempPackTest = BlockFixture;

// Replacing the middle texture with a smaller single-level one must leave the other two textures
// whole, lower mipmap levels included.
TEST_F(TempPackTest, StoredTextureSetWithOneTextureReplaced) {
  const Texture a{.levels = 3, .format = 5, .log2Width = 4, .log2Height = 4, .seed = 1, .lowerLevels = 64};
  const Texture b{.levels = 2, .format = 6, .log2Width = 3, .log2Height = 3, .seed = 2, .lowerLevels = 8};
  const Texture c{.levels = 2, .format = 5, .log2Width = 2, .log2Height = 3, .extendedHeader = true, .seed = 3,
                  .lowerLevels = 8};
  const Bytes set = TextureSet({a.bytes(), b.bytes(), c.bytes()});
  ASSERT_EQ(Load(set), LoadStatus::Ok);
  const Bytes newB = Texture{.format = 6, .log2Width = 3, .log2Height = 3, .seed = 0x55}.bytes();
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[1], newB));
  const Bytes saved = Save();

  // 28 + 8 * 3 header bytes, then the textures back to back: the untouched ones
  // with every mipmap level, as they were.
  Bytes expected(set.begin(), set.begin() + 52);
  const Bytes ta = a.bytes(), tc = c.bytes();
  Append(expected, ta);
  Append(expected, newB);
  Append(expected, tc);
  // The word at 8 holds the whole set's length.
  PutWord(expected, 8, std::uint32_t(expected.size()));
  // The first texture starts at 52, 12 bytes past 40. With a 200-byte ta, the second offset would
  // be 212.
  PutWord(expected, 40, 12);  // offsets count from 28 + 4 * 3 = 40
  PutWord(expected, 44, std::uint32_t(12 + ta.size()));
  PutWord(expected, 48, std::uint32_t(12 + ta.size() + newB.size()));
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(GetWord(saved, 8), saved.size());
}

// A replaced leaf inside a Zp1-packed link: the block is packed again, so it starts with the zp1
// magic, and the link's table positions count from the start of the unpacked content.
TEST_F(TempPackTest, Zp1BlockHoldingALinkHasAbsolutePositions) {
  const Bytes first = SoundLeaf(8), second = Pattern(30, 1);
  ASSERT_EQ(Load(Zp1(store, Link({first, second}))), LoadStatus::Ok);
  const Bytes longer = SoundLeaf(100);
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[0], longer));
  const Bytes saved = Save();
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 3), (Bytes{'z', 'p', '1'}));
  const Bytes content = Unpack(store, saved);
  EXPECT_EQ(content, Link({longer, second}));
  // The first entry starts at 48, so the second starts at 48 plus the replacement's length.
  EXPECT_EQ(GetWord(content, 40), 48u + longer.size());  // second entry's position
}

// The table of the outer link holds the first child's offset at 32 and its length at 36. The
// length is that of the repacked child, and the next entry starts right after those packed bytes.
TEST_F(TempPackTest, PackedChildIsPackedAgainAndItsTableLengthIsThePackedLength) {
  const Bytes inner = Link({SoundLeaf(2000, 3)});
  ASSERT_EQ(Load(Link({Zp1(store, inner), SoundLeaf(4)})), LoadStatus::Ok);
  const Bytes replacement = SoundLeaf(5000, 4);
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[0], replacement));
  const Bytes saved = Save();
  const std::uint32_t offset = GetWord(saved, 32), length = GetWord(saved, 36);
  const Bytes child(saved.begin() + offset, saved.begin() + offset + length);
  EXPECT_EQ(Bytes(child.begin(), child.begin() + 3), (Bytes{'z', 'p', '1'}));
  EXPECT_EQ(Unpack(store, child), Link({replacement}));
  EXPECT_EQ(GetWord(saved, 40), offset + length);
}

// Two leaves of a big-endian package are replaced. The rewritten set and sound container have
// little-endian tables, while the set's magic is still read big-endian, and the result must load
// again.
TEST_F(TempPackTest, BigEndianPackageRewritesTablesLittleEndian) {
  store.packageBigEndian = true;
  const Texture t{.format = 5, .log2Width = 2, .log2Height = 2, .seed = 1};
  ASSERT_EQ(Load(Link({TextureSet({t.bytes(true), t.bytes(true)}, true), SoundContainer(SoundLeaf(4), 0, true)})),
            LoadStatus::Ok);
  const Bytes bigger = Texture{.format = 1, .log2Width = 2, .log2Height = 2, .seed = 2}.bytes(true);
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[0], bigger));
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[2], SoundLeaf(9)));
  const Bytes saved = Save();
  const std::uint32_t set = GetWord(saved, 32), g1l = GetWord(saved, 40);
  // 48 is where the first entry of this two-entry link starts.
  EXPECT_EQ(set, 48u);
  EXPECT_EQ(GetWord(saved, set + 8), SetHeaderLength(2) + bigger.size() + t.leafLength());  // little-endian
  EXPECT_EQ(GetWord(saved, set + SetTableAt(2) + 4), 8u + bigger.size());
  EXPECT_EQ(GetWord(saved, set, true), 0x47315447u);                 // magic stays big-endian
  EXPECT_EQ(GetWord(saved, g1l + kG1lTotalAt), 28u + SoundLeaf(9).size());  // little-endian
  ASSERT_EQ(LoadPack(), LoadStatus::Ok);
  EXPECT_EQ(tree.frames.size(), 3u);
  EXPECT_EQ(Content(Node(tree.frames[2])), SoundLeaf(9));
}

// The original gap and the offset are not kept; only the reloaded sound is checked.
TEST_F(TempPackTest, SoundContainerOffsetFollowsItsHeader) {
  // A container whose sound lay 8 bytes after its header: written back, the sound
  // follows the header and the offset says so.
  Bytes g1l = SoundContainer(SoundLeaf(16));
  // Eight filler bytes go right after the 28-byte header, and the sound offset becomes 36 = 28 + 8
  // to match.
  g1l.insert(g1l.begin() + 28, 8, 0xAB);
  PutWord(g1l, kG1lSoundAt, 36);
  ASSERT_EQ(Load(Link({g1l})), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 1u);
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[0], SoundLeaf(20)));
  Save();
  ASSERT_EQ(LoadPack(), LoadStatus::Ok);
  ASSERT_EQ(tree.frames.size(), 1u);
  EXPECT_EQ(Content(Node(tree.frames[0])), SoundLeaf(20));
}

TEST_F(TempPackTest, SerializeHandBuiltSetNode) {
  // A one-texture set written with the header of a three-texture parent, as the
  // portrait dump does: the count still says 3, the table holds one offset.
  const Texture t{.format = 5, .log2Width = 2, .log2Height = 2, .seed = 4};
  const Bytes parent = TextureSet({t.bytes(), t.bytes(), t.bytes()});
  BlockNode set;
  set.kind = KindTextureSet;
  // The header length is that of a three-texture set, so 52 header bytes are copied from the
  // parent.
  set.headerLength = std::uint32_t(SetHeaderLength(3));
  set.header = Buffer::TryAllocate(set.headerLength);
  std::copy_n(parent.begin(), set.headerLength, set.header.data());
  BlockNode texture;
  texture.kind = KindTexture;
  const Bytes leaf = t.bytes();
  texture.bytes = Buffer::TryAllocate(leaf.size());
  std::copy(leaf.begin(), leaf.end(), texture.bytes.data());
  texture.length = std::uint32_t(leaf.size());
  // The texture is a child of the set, one level down.
  texture.depth = 1;
  set.children.push_back(std::move(texture));

  ASSERT_TRUE(SerializeNode(store, set));
  Bytes expected(parent.begin(), parent.begin() + 52);
  Append(expected, leaf);
  PutWord(expected, 8, 52 + std::uint32_t(leaf.size()));
  PutWord(expected, 32, 52 - 32);  // the table of one texture starts at 28 + 4
  EXPECT_EQ(Content(set), expected);
  // As in a full save, the child's buffer is moved into the set's bytes.
  EXPECT_TRUE(set.children[0].bytes.empty());
}

TEST_F(TempPackTest, SerializeRefusesWhatWouldNotReadBack) {
  // A LINK whose table would lie outside its header copy.
  BlockNode link;
  // The header is copied from a link with no entries, yet the node has one child, so that child's
  // table entry would lie past the end of the header.
  link.kind = KindLink;
  const Bytes header = Link({});
  link.header = Buffer::TryAllocate(header.size());
  std::copy(header.begin(), header.end(), link.header.data());
  link.headerLength = std::uint32_t(header.size());
  link.children.emplace_back();
  EXPECT_FALSE(SerializeNode(store, link));
  // A refused node keeps no partly built bytes.
  EXPECT_TRUE(link.bytes.empty());

  // With the table at 16 the first length selects the table: it cannot become 0.
  ASSERT_EQ(Load(Link({SoundLeaf(4), SoundLeaf(5)}, {.tableAt16 = true})), LoadStatus::Ok);
  ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[0], {}));
  // Refusal during a save writes no pack and shows the single write-failure message.
  EXPECT_FALSE(SaveTempPack(store, tree, packPath()));
  EXPECT_FALSE(std::filesystem::exists(packPath()));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kTempPackWriteFailedText});
}

// Fails one chosen operation on the temporary pack file; a failing write writes half.
class FailingFileSystem : public FileSystem {
 public:
  // The operation to fail; None passes every call through to FileSystem.
  enum class Step { None, Create, Write, Sync, Rename };
  Step fail = Step::None;
  // The number of WriteAt calls that succeed before failing. With 2, the third call writes half of
  // its buffer and returns false, and so does every call after it.
  int writesBeforeFailure = 0;

  int Create(const std::filesystem::path& path) override {
    return fail == Step::Create ? -1 : FileSystem::Create(path);
  }
  bool WriteAt(int fd, const void* buffer, std::size_t length, std::uint64_t offset) override {
    // writes counts every call; being post-incremented, a value of 0 fails the very first write.
    if (fail == Step::Write && writes++ >= writesBeforeFailure) {
      FileSystem::WriteAt(fd, buffer, length / 2, offset);
      return false;
    }
    return FileSystem::WriteAt(fd, buffer, length, offset);
  }
  // Sync and Rename fail without calling the base, so nothing is synced or renamed.
  bool Sync(int fd) override { return fail != Step::Sync && FileSystem::Sync(fd); }
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return fail != Step::Rename && FileSystem::Rename(from, to);
  }

 private:
  int writes = 0;
};

TEST_F(TempPackTest, FailedWriteKeepsTheOldPackAndTheEdit) {
  // Each case names the failing step, the writes that succeed before it, and the packing of the
  // block.
  struct Case {
    FailingFileSystem::Step step;
    int writesBeforeFailure;
    std::uint32_t packing;
  };
  const Case cases[] = {
      {FailingFileSystem::Step::Create, 0, kStored}, {FailingFileSystem::Step::Write, 0, kStored},
      {FailingFileSystem::Step::Write, 2, kStored},  {FailingFileSystem::Step::Write, 4, kStored},
      {FailingFileSystem::Step::Sync, 0, kStored},   {FailingFileSystem::Step::Rename, 0, kStored},
      {FailingFileSystem::Step::Write, 0, kZp1},     {FailingFileSystem::Step::Rename, 0, kZp1},
  };
  const Bytes content = Link({SoundLeaf(10), TextureSet({Texture{}.bytes()}), SoundLeaf(30)});
  for (const auto& c : cases) {
    // The trace reads step * 10 + writes, so Write with 2 earlier writes shows as 22.
    SCOPED_TRACE(int(c.step) * 10 + c.writesBeforeFailure);
    const Bytes block = c.packing == kZp1 ? Zp1(store, content) : content;
    ASSERT_EQ(Load(block), LoadStatus::Ok);
    // An earlier pack sits at the path, so the test can check that a failed save leaves it
    // untouched.
    WriteBytes(packPath(), block);  // an earlier pack of this block
    ASSERT_TRUE(ReplaceLeafData(store, tree, tree.frames[2], SoundLeaf(99)));

    FailingFileSystem failing;
    failing.fail = c.step;
    failing.writesBeforeFailure = c.writesBeforeFailure;
    // This store shares the ui and tool folder of the fixture's store but does its file work
    // through the failing file system.
    Store failingStore(ui, failing, store.toolFolder);
    ui.Clear();
    EXPECT_FALSE(SaveTempPack(failingStore, tree, packPath()));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{kTempPackWriteFailedText});
    EXPECT_EQ(ReadBytes(packPath()), block);
    // Only the block and the old pack remain, so no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // block and pack

    // The tree still holds the edit, so the next try writes it.
    ui.Clear();
    // The retry goes through the fixture's working store.
    Save();
    ASSERT_EQ(LoadPack(), LoadStatus::Ok);
    EXPECT_EQ(Content(Node(tree.frames[2])), SoundLeaf(99));
    EXPECT_TRUE(ui.shown.empty());
  }
}

// A pack path in a missing folder must end in a false result and the usual failure message.
TEST_F(TempPackTest, MissingFolderIsAFailureNotACrash) {
  ASSERT_EQ(Load(SoundLeaf(5)), LoadStatus::Ok);
  EXPECT_FALSE(SaveTempPack(store, tree, dir / "no-such-folder" / "00000000.sbd"));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kTempPackWriteFailedText});
}

}  // namespace
}  // namespace qv
