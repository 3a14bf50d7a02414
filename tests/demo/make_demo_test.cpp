// The demo folder read back with the tool's own readers: every block loads
// without damage, every frame decodes (pictures show their block and frame,
// sounds are whole Ogg Vorbis streams), every container kind and packing is
// there, and the output is the same for a seed whatever the thread count.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "block/block_tree.h"
#include "demo/demo_art.h"
#include "demo/demo_blocks.h"
#include "demo/demo_sound.h"
#include "demo/demo_texture.h"
#include "demo/make_demo.h"
#include "package/byte_order.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "package/store.h"
#include "picture/texture.h"
#include "platform/files.h"
#include "recording_ui.h"
#include "sound/sound_leaf.h"
#include "temp_dir.h"

namespace qv {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::RecordingUi;
using test::TempDir;

// Reads QV_TOOL_FOLDER. When the variable is unset, a fixed path is used instead, so every store
// and demo in this file is still given some tool folder.
std::filesystem::path ToolFolder() {
  const char* folder = std::getenv("QV_TOOL_FOLDER");
  return folder ? folder : "/nonexistent";
}

// Defaults are a little-endian package, seed 1 and threads 0. Every demo takes its tool folder
// from the environment, so the codec plugin the maker uses is the one the read-back stores use.
DemoOptions Options(std::uint32_t blocks, bool big = false, std::uint64_t seed = 1, unsigned threads = 0) {
  DemoOptions o;
  o.blocks = blocks;
  o.bigEndian = big;
  o.seed = seed;
  o.threads = threads;
  o.toolFolder = ToolFolder();
  return o;
}

// ---- decoding a sound fully, from memory ----

struct MemoryStream {
  // The bytes are borrowed, not owned. at is the read position and never passes size, because
  // ReadMemory clamps each copy to what is left.
  const std::uint8_t* data;
  std::size_t size, at = 0;
};

// The fread-style read callback for vorbisfile. It copies the smaller of size × count and the
// bytes left, advances the position, and returns the number of whole items. For example, a request
// of size 1 and count 4096 with 100 bytes left copies 100 and returns 100. A zero size returns 0
// instead of dividing by it.
std::size_t ReadMemory(void* out, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<MemoryStream*>(source);
  const std::size_t n = std::min(size * count, s->size - s->at);
  std::memcpy(out, s->data + s->at, n);
  s->at += n;
  return size ? n / size : 0;
}

// Samples per channel of a whole Ogg Vorbis stream; -1 when it does not decode.
long DecodedSamples(std::span<const std::uint8_t> ogg) {
  MemoryStream stream{ogg.data(), ogg.size()};
  OggVorbis_File vf;
  // With no seek, close or tell callback the stream is unseekable, so vorbisfile reads it straight
  // through from the start. A nonzero result means the headers did not parse, and nothing needs
  // clearing.
  if (ov_open_callbacks(&stream, &vf, nullptr, 0, {ReadMemory, nullptr, nullptr, nullptr}) != 0) return -1;
  const int channels = ov_info(&vf, -1)->channels;
  long samples = 0;
  char pcm[8192];
  int section = 0;
  // ov_read is asked for little-endian (0), 16-bit (2) and signed (1) samples. It returns a byte
  // count, 0 at the end of the stream, and a negative value for a hole or a damaged page, which
  // turns the whole result into -1.
  for (long got; (got = ov_read(&vf, pcm, sizeof pcm, 0, 2, 1, &section)) != 0;) {
    if (got < 0) {
      samples = -1;
      break;
    }
    // Bytes become samples per channel. For example, 8192 bytes of stereo 16-bit audio is 8192 /
    // (2 × 2) = 2048 samples.
    samples += got / (2 * channels);
  }
  // Reached after a normal end and after a break alike, so the decoder state opened above is
  // always released.
  ov_clear(&vf);
  return samples;
}

// ---- the artwork a texture should show ----

// Mean absolute difference per colour channel between decoded pixels (blue, green,
// red, alpha) and the artwork (red, green, blue, alpha); alpha compared apart.
struct Difference {
  // colour is the mean over the three colour channels; alpha is the mean of the alpha channel
  // alone.
  double colour = 0, alpha = 0;
};

// Renders the expected artwork at the same size and walks both buffers pixel by pixel. The
// caller's bgra must hold at least w × h × 4 bytes. Decoded byte 0 (blue) is matched with artwork
// byte 2, and decoded byte 2 (red) with artwork byte 0.
Difference CompareWithArtwork(std::span<const std::uint8_t> bgra, std::uint32_t w, std::uint32_t h,
                              const demo::ArtSpec& art) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  demo::RenderArtwork(rgba, w, h, art);
  Difference d;
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    // Transparent pixels carry no colour that counts.
    if (rgba[4 * i + 3] != 0)
      d.colour += std::abs(bgra[4 * i] - rgba[4 * i + 2]) + std::abs(bgra[4 * i + 1] - rgba[4 * i + 1]) +
                  std::abs(bgra[4 * i + 2] - rgba[4 * i]);
    // Alpha is compared on every pixel, including those that are transparent in the artwork.
    d.alpha += std::abs(bgra[4 * i + 3] - rgba[4 * i + 3]);
  }
  // The colour sum covers only opaque artwork pixels, but it is divided over all pixels. For
  // example, on 4 × 4 with one pixel off by 48 in each channel: 144 / (3 × 16) = 3.
  d.colour /= 3.0 * w * h;
  d.alpha /= double(w) * h;
  return d;
}

// The lower levels of a texture, as the parser leaves them in the leaf's buffer
// past its length: level 1 decodes to the artwork at half size.
void CheckSecondLevel(const BlockNode& leaf, const TextureLayout& layout, const demo::ArtSpec& art,
                      const std::string& where) {
  // A texture with one level has no second level to check, so it passes.
  if (layout.levels < 2) return;
  // Integer halving: a 64 × 32 texture gives a 32 × 16 second level.
  const std::uint32_t w = layout.width / 2, h = layout.height / 2;
  // The second level starts right after the stored size of level 0.
  const std::uint64_t at = layout.storedSize;
  const std::uint64_t size = TextureDataSize(w, h, layout.mode);
  // An ASSERT inside a void helper returns from the helper only; the caller's loop goes on to the
  // next frame.
  ASSERT_GE(leaf.bytes.size(), at + size) << where << ": no second level";
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  const std::span<const std::uint8_t> data(leaf.bytes.data() + at, size);
  // An uncompressed level is copied as it stands, its bytes already in the decoded pixel order, so
  // w × h × 4 bytes are taken.
  if (layout.mode == kModeUncompressed)
    std::memcpy(pixels.data(), data.data(), pixels.size());
  else
    ASSERT_TRUE(DecodeTexture(pixels, data, w, h, layout.mode)) << where;
  const Difference d = CompareWithArtwork(pixels, w, h, art);
  // The uncompressed level must match almost exactly. A DXT level at half size is allowed 26,
  // looser than the 16 allowed at full size below.
  EXPECT_LT(d.colour, layout.mode == kModeUncompressed ? 0.001 : 26.0) << where << " level 1";
}

// What a read-back of a whole demo saw.
struct Census {
  // Root kinds seen, with ~0u standing for an empty record.
  std::set<std::uint32_t> rootKinds;
  std::set<std::uint32_t> rootPackings;
  std::set<std::uint8_t> formats;
  std::set<std::uint32_t> linkTables;  // 16 and/or 32
  bool packedChildInStoredContainer = false;
  bool extendedHeader = false;
  std::uint32_t textures = 0, sounds = 0, mipmapped = 0, withoutFrames = 0;
};

void Visit(const Store& store, const BlockNode& node, bool insideStored, Census& census) {
  // insideStored is the parent's packing being kStored. The root is passed false, so only a child,
  // never the root, can set the flag.
  if (node.depth > 0 && node.packing != kStored && insideStored) census.packedChildInStoredContainer = true;
  // A link header of at least 24 bytes is classed by its little-endian word at offset 20: nonzero
  // counts as a 16 table, zero as a 32 table.
  if (node.kind == KindLink && node.header.size() >= 24)
    census.linkTables.insert(LoadLE32(node.header.data() + 20) != 0 ? 16 : 32);
  // The word at byte 8 of a texture leaf is read in the package's own byte order, and a value of
  // 12 marks the extended header.
  if (node.kind == KindTexture && node.bytes.size() >= 12 &&
      PackageOrder32(store.packageBigEndian, LoadLE32(node.bytes.data() + 8)) == 12)
    census.extendedHeader = true;
  // The whole tree below each root is walked, so children of children count as well.
  for (const auto& child : node.children) Visit(store, child, node.packing == kStored, census);
}

// Loads every block of the package at `folder` and checks every frame. Returns what
// it saw for the caller's coverage checks.
Census ReadBackPackage(const std::filesystem::path& folder, std::uint32_t blocks, bool big) {
  Census census;
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), ToolFolder());
  // Sets both store.packageBigEndian and store.packageIndex, which everything below reads.
  ReadPackageIndex(store, folder / "DATA0.VLK");
  EXPECT_EQ(store.packageBigEndian, big);
  const PackageIndex& index = store.packageIndex;
  EXPECT_EQ(index.blockCount(), int(blocks));
  // Seed 1 matches Options' default, so this is the layout the demo was made with.
  EXPECT_EQ(index.dataFileCount, demo::PlanLayout(blocks, big, 1).dataFiles());

  // Blocks are numbered from 1 while entries are zero-based, so block n is entries[n - 1].
  for (int n = 1; n <= index.blockCount(); ++n) {
    const std::string where = "block " + std::to_string(n);
    const IndexEntry& e = index.entries[n - 1];
    // A zero stored size is an empty record. It is noted with ~0u so the coverage check can demand
    // one, and it is not loaded.
    if (e.storedSize == 0) {
      census.rootKinds.insert(~0u);  // an empty record
      continue;
    }
    const auto file = DataFileOfBlock(index, n);
    EXPECT_TRUE(file.has_value()) << where;
    if (!file) continue;
    BlockTree tree;
    // The block is loaded from its data file at the record's offset, with the stored size narrowed
    // to 32 bits.
    EXPECT_EQ(LoadBlockTree(store, tree, DataFileName(index, *file), e.offset, std::uint32_t(e.storedSize)),
              LoadStatus::Ok)
        << where;
    census.rootKinds.insert(tree.root.kind);
    census.rootPackings.insert(tree.root.packing);
    Visit(store, tree.root, false, census);
    if (tree.frames.empty()) ++census.withoutFrames;

    for (std::size_t f = 0; f < tree.frames.size(); ++f) {
      const std::string at = where + " frame " + std::to_string(f + 1);
      // FindNode can return null; a frame it cannot find fails here and is skipped.
      BlockNode* leaf = FindNode(tree, tree.frames[f]);
      EXPECT_NE(leaf, nullptr) << at;
      if (!leaf) continue;
      if (leaf->kind == KindSound) {
        ++census.sounds;
        Report told;
        // Any message about the leaf goes into told instead of the UI, so an empty told means the
        // sound came out without complaint.
        const Buffer ogg = ExtractSoundOgg(leaf->content(), told);
        EXPECT_TRUE(told.empty()) << at;
        EXPECT_FALSE(ogg.empty()) << at;
        if (ogg.empty()) continue;
        // "OggS" is the capture pattern every Ogg page starts with.
        EXPECT_EQ(std::memcmp(ogg.data(), "OggS", 4), 0) << at;
        EXPECT_GT(DecodedSamples(ogg.span()), 0) << at;
        // Only the music of 34 and 35 loops.
        EXPECT_EQ(LoadLE32(leaf->bytes.data() + 16), (n == 34 || n == 35) ? 1u : 0u) << at;
        continue;
      }
      ++census.textures;
      const auto layout = TextureLayout::Read(leaf->content(), store.packageBigEndian);
      EXPECT_TRUE(layout.has_value()) << at;
      if (!layout) continue;
      census.formats.insert(layout->format);
      if (layout->levels > 1) ++census.mipmapped;
      // The frame is 1-based here, matching how the demo numbers the frames it draws.
      const demo::ArtSpec art{std::uint32_t(n), std::uint32_t(f + 1), layout->format};
      CheckSecondLevel(*leaf, *layout, art, at);
      DecodedTexture decoded = DecodeFrameTexture(store, *leaf);
      EXPECT_EQ(decoded.status, DecodeStatus::Ok) << at;
      if (decoded.status != DecodeStatus::Ok) continue;
      // The picture is the artwork of this block and frame: exact for 32-bit
      // textures, close for DXT ones (the artwork of another block differs by 35
      // and more).
      const Difference d = CompareWithArtwork(decoded.pixels.span(), layout->width, layout->height, art);
      if (layout->mode == kModeUncompressed) {
        EXPECT_EQ(d.colour, 0.0) << at;
        EXPECT_EQ(d.alpha, 0.0) << at;
      } else {
        EXPECT_LT(d.colour, 16.0) << at;
        // Only DXT5 carries graded alpha; DXT1 and 32-bit alpha must match within rounding.
        EXPECT_LT(d.alpha, layout->mode == kModeDxt5 ? 4.0 : 0.001) << at;
      }
    }
  }
  // gtest builds the message only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(ui.Texts().empty()) << ui.Texts().front();
  return census;
}

// ---- the artwork ----

std::size_t CountColour(const std::vector<std::uint8_t>& rgba, const std::uint8_t (&colour)[3]) {
  // Counts pixels with an exact RGB match and full alpha. i + 3 < size stops at the last whole
  // pixel, so a trailing partial pixel is ignored.
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
    n += rgba[i] == colour[0] && rgba[i + 1] == colour[1] && rgba[i + 2] == colour[2] && rgba[i + 3] == 255;
  return n;
}

// Both numbers are drawn whole, from the smallest texture the demo makes to the
// largest: every font pixel of the frame number appears, as a square of s × s.
TEST(DemoArtTest, EveryPictureShowsItsBlockAndFrameWhole) {
  // Yellow pixels are counted as the frame number, white ones as the block number.
  const std::uint8_t white[3] = {255, 255, 255}, yellow[3] = {255, 226, 80};
  const struct {
    std::uint32_t w, h;
  } sizes[] = {{32, 16}, {16, 32}, {32, 32}, {64, 32}, {64, 64}, {128, 64}, {256, 256}, {512, 512}};
  for (const auto& size : sizes)
    for (std::uint8_t format : {demo::kFormatRgba, demo::kFormatDxt1})
      for (const demo::ArtSpec art : {demo::ArtSpec{1, 1, format}, demo::ArtSpec{19999, 12, format}}) {
        // At 16 pixels wide a five-digit block number has no room, so that pairing is skipped.
        if (size.w == 16 && art.block > 999) continue;  // mipmap size only: a long number does not fit
        const std::string where = std::to_string(size.w) + "x" + std::to_string(size.h) + " B" +
                                  std::to_string(art.block) + " F" + std::to_string(art.frame);
        std::vector<std::uint8_t> rgba(std::size_t(size.w) * size.h * 4);
        demo::RenderArtwork(rgba, size.w, size.h, art);
        // The yellow count must be a whole multiple of the glyph pixels of "F<frame>". For
        // example, a 40-pixel glyph with 160 yellow pixels gives 4, a scale of 2.
        const std::size_t frame = CountColour(rgba, yellow);
        const std::size_t unit = demo::GlyphPixels("F" + std::to_string(art.frame));
        ASSERT_GT(frame, 0u) << where;
        EXPECT_EQ(frame % unit, 0u) << where;
        const std::size_t scale2 = frame / unit;  // the scale, squared
        const std::size_t block = CountColour(rgba, white);
        const std::size_t withPrefix = demo::GlyphPixels("B" + std::to_string(art.block)) * scale2;
        const std::size_t bare = demo::GlyphPixels(std::to_string(art.block)) * scale2;
        // The block number may be drawn with its "B" or without it, but always at the frame
        // number's scale.
        EXPECT_TRUE(block == withPrefix || block == bare) << where << ": " << block;
      }
}

// Rendering is a pure function of the spec. Changing only the frame, or only the block, must
// change the bytes.
TEST(DemoArtTest, SameSpecSamePictureAndNeighboursDiffer) {
  std::vector<std::uint8_t> a(64 * 64 * 4), b(a.size()), c(a.size());
  demo::RenderArtwork(a, 64, 64, {5, 2, demo::kFormatDxt5});
  demo::RenderArtwork(b, 64, 64, {5, 2, demo::kFormatDxt5});
  EXPECT_EQ(a, b);
  demo::RenderArtwork(c, 64, 64, {5, 3, demo::kFormatDxt5});
  EXPECT_NE(a, c);
  demo::RenderArtwork(c, 64, 64, {6, 2, demo::kFormatDxt5});
  EXPECT_NE(a, c);
  // Transparent rounded corners except in DXT1, which is opaque.
  EXPECT_EQ(a[3], 0);
  demo::RenderArtwork(c, 64, 64, {5, 2, demo::kFormatDxt1});
  EXPECT_EQ(c[3], 255);
}

// ---- shared demos: made once for the suite ----

class DemoTest : public ::testing::Test {
 protected:
  // The block count of both shared demos.
  static constexpr std::uint32_t kSmall = 200;

  // Runs once before the suite and makes one demo for each byte order, each in its own temporary
  // folder under "game". A failed result is kept, so each test asserts ok itself.
  static void SetUpTestSuite() {
    for (bool big : {false, true}) {
      auto& made = big ? bigDemo_ : littleDemo_;
      made.folder = std::make_unique<TempDir>();
      made.result = MakeDemo(made.folder->path() / "game", Options(kSmall, big));
    }
  }
  // Releases both temporary folders after the last test of the suite.
  static void TearDownTestSuite() {
    littleDemo_.folder.reset();
    bigDemo_.folder.reset();
  }

  struct Made {
    std::unique_ptr<TempDir> folder;
    DemoResult result;
    // Valid only after SetUpTestSuite has created the folder.
    std::filesystem::path game() const { return folder->path() / "game"; }
  };
  static const Made& Demo(bool big) { return big ? bigDemo_ : littleDemo_; }

 private:
  // Static, so both parameter values and every test share the two demos.
  static Made littleDemo_, bigDemo_;
};

DemoTest::Made DemoTest::littleDemo_;
DemoTest::Made DemoTest::bigDemo_;

// The parameter is true for a big-endian package.
class DemoByteOrderTest : public DemoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DemoByteOrderTest, EveryBlockLoadsAndEveryFrameDecodes) {
  const bool big = GetParam();
  const Made& demo = Demo(big);
  ASSERT_TRUE(demo.result.ok) << demo.result.summary;
  EXPECT_TRUE(IsDemoIndex(demo.game() / "DATA0.VLK"));
  const Census census = ReadBackPackage(demo.game(), kSmall, big);

  // ~0u requires at least one empty record among the roots.
  std::set<std::uint32_t> kinds = {KindRaw, KindSound, KindTextureSet, KindLink, KindSoundContainer, ~0u};
  if (!big) kinds.insert(KindOffsetPack);  // a big-endian package cannot hold a readable pack
  for (std::uint32_t kind : kinds) EXPECT_TRUE(census.rootKinds.count(kind)) << "root kind " << kind;
  // Exactly these three packings, no fewer and no others.
  EXPECT_EQ(census.rootPackings, (std::set<std::uint32_t>{kStored, kLwc, kZp1}));
  EXPECT_EQ(census.formats, (std::set<std::uint8_t>{demo::kFormatRgba, demo::kFormatDxt1, demo::kFormatDxt5}));
  EXPECT_EQ(census.linkTables, (std::set<std::uint32_t>{16, 32}));
  EXPECT_TRUE(census.packedChildInStoredContainer);
  EXPECT_TRUE(census.extendedHeader);
  // Strictly more than half of the textures must carry a second level.
  EXPECT_GT(census.mipmapped, census.textures / 2);
  EXPECT_GT(census.withoutFrames, 0u);
  // The counts read back must equal what the maker reported writing.
  EXPECT_EQ(census.textures, demo.result.textureFrames);
  EXPECT_EQ(census.sounds, demo.result.soundFrames);
}

TEST_P(DemoByteOrderTest, LooseFilesOpenAsOneBlockEach) {
  const bool big = GetParam();
  const Made& demo = Demo(big);
  ASSERT_TRUE(demo.result.ok) << demo.result.summary;
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), ToolFolder());
  store.packageBigEndian = big;  // as left by opening the package first
  int listed = 0;
  // Every .bin and .g1l file anywhere under the game folder is opened.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(demo.game())) {
    const auto path = entry.path();
    const std::string ext = path.extension().string();
    if (!entry.is_regular_file() || (ext != ".bin" && ext != ".g1l")) continue;
    // Only in sub-folders: the package is the one file at the top.
    EXPECT_NE(path.parent_path(), demo.game()) << path;
    ++listed;
    BlockTree tree;
    // A loose file is one block from offset 0 over its whole length.
    ASSERT_EQ(LoadBlockTree(store, tree, path, 0, std::uint32_t(entry.file_size())), LoadStatus::Ok) << path;
    EXPECT_FALSE(tree.frames.empty()) << path;
    if (ext == ".g1l") {
      EXPECT_EQ(tree.root.kind, KindSoundContainer) << path;
      // A loose sound container holds exactly one sound.
      ASSERT_EQ(tree.sounds.size(), 1u) << path;
      Report told;
      const Buffer ogg = ExtractSoundOgg(FindNode(tree, tree.sounds[0])->content(), told);
      EXPECT_TRUE(told.empty()) << path;
      EXPECT_GT(DecodedSamples(ogg.span()), 0) << path;
    } else {
      for (const auto& frame : tree.frames)
        EXPECT_EQ(DecodeFrameTexture(store, *FindNode(tree, frame)).status, DecodeStatus::Ok) << path;
    }
  }
  EXPECT_EQ(listed, int(demo.result.looseFiles) - 1);  // all but the text file
  EXPECT_TRUE(ui.Texts().empty());
}

// Names the instances LittleEndian and BigEndian instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(ByteOrder, DemoByteOrderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

// ---- determinism ----

std::map<std::string, Bytes> FolderBytes(const std::filesystem::path& folder) {
  // Keyed by relative path in an ordered map, so two folders compare by names and bytes whatever
  // order the directory walk yields.
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = ReadBytes(entry.path());
  return files;
}

// One thread and four threads with seed 77 must give identical folders. Seed 78 must change at
// least the first data file.
TEST(DemoDeterminismTest, SameSeedSameBytesWhateverTheThreads) {
  TempDir dir;
  ASSERT_TRUE(MakeDemo(dir / "one", Options(60, false, 77, 1)).ok);
  ASSERT_TRUE(MakeDemo(dir / "four", Options(60, false, 77, 4)).ok);
  ASSERT_TRUE(MakeDemo(dir / "other", Options(60, false, 78, 4)).ok);
  const auto one = FolderBytes(dir / "one");
  EXPECT_EQ(one.size(), 18u);  // index, two data files, 15 loose files
  EXPECT_TRUE(one == FolderBytes(dir / "four"));
  const auto other = FolderBytes(dir / "other");
  EXPECT_NE(one.at("DATA1.VLK"), other.at("DATA1.VLK"));
}

// ---- layout ----

struct LayoutCase {
  std::uint32_t blocks;
  int dataFiles;
};

TEST(DemoLayoutTest, DataFilesByBlockCount) {
  // For each block count, the number of data files is checked, and firstBlock must run from 1 to
  // blocks + 1; for 13 blocks, that is 1 to 14.
  for (const LayoutCase c : {LayoutCase{1, 1}, LayoutCase{2, 2}, LayoutCase{13, 2}, LayoutCase{10000, 2},
                             LayoutCase{10001, 3}, LayoutCase{20000, 4}, LayoutCase{100000, 7}}) {
    const demo::DemoLayout layout = demo::PlanLayout(c.blocks, false, 1);
    EXPECT_EQ(layout.dataFiles(), c.dataFiles) << c.blocks;
    EXPECT_EQ(layout.firstBlock.front(), 1u);
    EXPECT_EQ(layout.firstBlock.back(), c.blocks + 1);
  }
}

TEST(DemoLayoutTest, ADataFileNeverStartsWithAnEmptyRecord) {
  // Block 7 is the demo's empty record, except where it starts the second data file.
  TempDir dir;
  for (std::uint32_t blocks : {13u, 20u}) {
    const auto folder = dir / std::to_string(blocks);
    ASSERT_TRUE(MakeDemo(folder, Options(blocks)).ok);
    RecordingUi ui;
    Store store(ui, DefaultFileSystem(), ToolFolder());
    ReadPackageIndex(store, folder / "DATA0.VLK");
    EXPECT_EQ(store.packageIndex.dataFileCount, 2) << blocks;
    // at(6) is block 7: empty for 20 blocks, but stored for 13 blocks.
    EXPECT_EQ(store.packageIndex.entries.at(6).storedSize == 0, blocks == 20) << blocks;
  }
}

// The portrait blocks of the default demo, built alone: texture sets whose frames
// decode, stored, "zp1" and "LWC".
TEST(DemoLayoutTest, PortraitBlocksOfTheFullSizeDemoCarryTextures) {
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), ToolFolder());
  // The store gets the codec library before any block is built or parsed.
  BindCodecLibrary(store);
  // The default layout, so that block numbers such as 19999 exist.
  const demo::DemoLayout layout = demo::PlanLayout(kDefaultDemoBlocks, false, 1);
  const demo::SoundBank sounds;  // the portraits hold no sound
  const struct {
    std::uint32_t block, packing, frames;
  } portraits[] = {{18998, kStored, 4}, {19998, kZp1, 6}, {19999, kLwc, 3}};
  for (const auto& p : portraits) {
    demo::BuiltBlock built = demo::BuildBlock(store, layout, sounds, p.block);
    ASSERT_TRUE(built.ok) << p.block;
    BlockTree tree;
    // The buffer holds the built bytes with 256 bytes to spare past storedLength, and ParseNode
    // then reads the root as if it had been loaded from a data file.
    tree.root.bytes = Buffer::TryAllocate(built.length + 256, true);
    std::memcpy(tree.root.bytes.data(), built.bytes.data(), built.length);
    tree.root.storedLength = built.length;
    ParseNode(store, tree, tree.root);
    EXPECT_EQ(tree.root.kind, KindTextureSet) << p.block;
    EXPECT_EQ(tree.root.packing, p.packing) << p.block;
    ASSERT_EQ(tree.frames.size(), p.frames) << p.block;
    for (const auto& frame : tree.frames) {
      BlockNode* leaf = FindNode(tree, frame);
      EXPECT_EQ(leaf->kind, KindTexture);
      EXPECT_EQ(DecodeFrameTexture(store, *leaf).status, DecodeStatus::Ok) << p.block;
    }
  }
  EXPECT_TRUE(ui.Texts().empty());
}

// ---- refusals ----

TEST(DemoFolderTest, RefusesAFolderThatIsNotADemoAndLeavesItAlone) {
  // A DATA0.VLK that is not a demo index, plus another file. The maker must refuse and leave both
  // files exactly as they were.
  TempDir dir;
  const Bytes game = {1, 2, 3, 4};
  test::WriteBytes(dir / "DATA0.VLK", game);
  test::WriteBytes(dir / "save.dat", game);
  const DemoResult result = MakeDemo(dir.path(), Options(20));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.summary, kDemoFolderInUseText);
  const auto files = FolderBytes(dir.path());
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("DATA0.VLK"), game);
}

TEST(DemoFolderTest, RefusesAPlainFileAndBadBlockCounts) {
  TempDir dir;
  test::WriteBytes(dir / "file", {1});
  EXPECT_EQ(MakeDemo(dir / "file", Options(20)).summary, kDemoFolderInUseText);
  // Zero blocks and one more than the maximum are both refused before any folder is created.
  for (std::uint32_t blocks : {0u, kMaxDemoBlocks + 1}) {
    const DemoResult result = MakeDemo(dir / "new", Options(blocks));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.summary, kDemoBlockCountText);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST(DemoFolderTest, ReplacesAnEarlierDemo) {
  TempDir dir;
  ASSERT_TRUE(MakeDemo(dir / "game", Options(30, false, 5)).ok);
  // A second run with a different byte order, block count and seed over the same folder.
  const DemoResult again = MakeDemo(dir / "game", Options(40, true, 6));
  ASSERT_TRUE(again.ok) << again.summary;
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), ToolFolder());
  ReadPackageIndex(store, dir / "game" / "DATA0.VLK");
  EXPECT_TRUE(store.packageBigEndian);
  EXPECT_EQ(store.packageIndex.blockCount(), 40);
  for (const auto& entry : std::filesystem::directory_iterator(dir / "game"))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// A run stopped between removing the old index and placing the new one leaves
// the new index under its temporary name; the folder is still a demo.
TEST(DemoFolderTest, AcceptsTheFolderOfAStoppedRun) {
  TempDir dir;
  ASSERT_TRUE(MakeDemo(dir / "game", Options(20)).ok);
  // Simulates the stopped run by renaming the index to its temporary name.
  std::filesystem::rename(dir / "game" / "DATA0.VLK", dir / "game" / "DATA0.VLK.part");
  const DemoResult again = MakeDemo(dir / "game", Options(20));
  ASSERT_TRUE(again.ok) << again.summary;
  EXPECT_TRUE(IsDemoIndex(dir / "game" / "DATA0.VLK"));
  EXPECT_FALSE(std::filesystem::exists(dir / "game" / "DATA0.VLK.part"));
}

TEST(DemoFolderTest, WithoutTheCodecNothingIsWritten) {
  TempDir dir;
  DemoOptions options = Options(20);
  // This tool folder holds no plugins, so the codec cannot load.
  options.toolFolder = dir / "no-plugins";
  const DemoResult result = MakeDemo(dir / "game", options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.summary, kDemoCodecMissingText);
  // The refusal comes before the index is written.
  EXPECT_FALSE(std::filesystem::exists(dir / "game" / "DATA0.VLK"));
}

}  // namespace
}  // namespace qv
