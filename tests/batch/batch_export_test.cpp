// Batch export: ranges, file names and the BMP layout, sound numbering, cancelling,
// files that cannot be written.
#include <algorithm>
#include <numeric>

#include "batch_fixture.h"
#include "package/byte_order.h"
#include "picture/dds_file.h"
#include "picture/png_file.h"
#include "picture/texture.h"
#include "picture/tga_file.h"
#include "sound/vorbis_codec.h"

namespace qv::test {
namespace {

// Block 1: three textures and a sound. Block 2: sounds as frames 2 and 5. Blocks 3
// to 20: one texture each, block 9 an empty record.
class BatchExportTest : public BatchTest {
 protected:
  BatchExportTest() {
    std::vector<Bytes> blocks;
    blocks.push_back(blk::Link({blk::TextureSet({Plain(2, 2, 10), Plain(3, 2, 20), Plain(2, 3, 30)}), Sound(40, 1)}));
    blocks.push_back(blk::Link({blk::TextureSet({Plain(2, 2, 50)}), Sound(300, 2),
                                blk::TextureSet({Plain(2, 2, 60), Plain(2, 2, 70)}), Sound(5, 3)}));
    for (int n = 3; n <= 20; ++n) blocks.push_back(n == 9 ? Bytes{} : PlainSet({std::uint8_t(n)}));
    WritePackage(game, {std::vector<Bytes>(blocks.begin(), blocks.begin() + 10),
                        std::vector<Bytes>(blocks.begin() + 10, blocks.end())});
    OpenPackage();
    host.Clear();
  }

  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BatchExportTest, RangeTextsAreReadAndClampedAsTheDialogDoes) {
  struct Case {
    const char* first;
    const char* last;
    int firstBlock, lastBlock;
  } cases[] = {
      {"5", "3", 5, 5},     // an end before the start: the start block alone
      {"0", "0", 1, 1},     // 0 reads as block 1
      {"1", "99", 1, 20},   // beyond the file: every block
      {"25", "30", 20, 20},
      {"-3", "4", 20, 20},  // negative counts as beyond blockCount
      {"  7x", "-1", 7, 20},
      {"abc", "2", 1, 2},   // no digits read as 0
      {"+4", "+6", 4, 6},
  };
  for (const auto& c : cases) {
    Job(0, false, c.first, c.last);
    EXPECT_EQ(session->batch.firstBlock, c.firstBlock) << c.first << " " << c.last;
    EXPECT_EQ(session->batch.lastBlock, c.lastBlock) << c.first << " " << c.last;
  }
  Job(1, false, "5", "3");  // an import always covers the whole file
  EXPECT_EQ(session->batch.firstBlock, 1);
  EXPECT_EQ(session->batch.lastBlock, 20);
}

TEST_F(BatchExportTest, PicturesOfABlockWithASoundGiveOneBmpPerTextureInTheBatchLayout) {
  Job(0, false, "1", "1");
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(outcome.filesWritten, 3);
  EXPECT_EQ(Written(), (std::vector<std::string>{"00000001_00001.bmp", "00000001_00002.bmp", "00000001_00003.bmp"}));

  // Frame 2 is 8 × 4: the header field by field, then the pixels as decoded.
  const Bytes bmp = ReadBytes(folder / "00000001_00002.bmp");
  ASSERT_EQ(bmp.size(), 54u + 4 * 8 * 4);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  const std::uint32_t expected[][2] = {{2, 54 + 128}, {6, 0}, {10, 54}, {14, 40}, {18, 8}, {22, std::uint32_t(-4)},
                                       {30, 0},       {34, 128}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  for (const auto& [at, value] : expected) EXPECT_EQ(LoadLE32(bmp.data() + at), value) << "offset " << at;
  EXPECT_EQ(LoadLE16(bmp.data() + 26), 1);
  EXPECT_EQ(LoadLE16(bmp.data() + 28), 32);
  const Bytes pixels = blk::Pattern(128, 20);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), bmp.begin() + 54));

  // The range's last block stays loaded and nothing was marked for saving.
  EXPECT_EQ(session->open.currentBlock, 1);
  EXPECT_FALSE(session->tree.root.modified);
  EXPECT_FALSE(fs::exists(tool / "temppacks" / "DATA0.VLK" / "00000000.sbd"));
  EXPECT_EQ(controller->statuses.back(), "导出  1/1");
}

// The format setting: the same pictures as PNG, TGA or DDS files, the naming
// rule's number part unchanged.
TEST_F(BatchExportTest, TheFormatSettingChoosesTheFilesFormat) {
  const Bytes pixels = blk::Pattern(128, 20);  // frame 2 of block 1, 8 × 4, format 1
  for (const char* format : {"png", "tga", "dds"}) {
    SCOPED_TRACE(format);
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    session->batch.pictureExtension = format;
    Job(0, false, "1", "1");
    const BatchOutcome outcome = Run();
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(outcome.filesWritten, 3);
    const std::string name = std::string("00000001_00002.") + format;
    EXPECT_EQ(Written()[1], name);
    const Bytes file = ReadBytes(folder / name);
    const std::string f = format;
    const PictureRead read = f == "png" ? DecodePng(file) : f == "tga" ? DecodeTga(file) : DecodeDds(file);
    ASSERT_EQ(read.problem, PictureProblem::None);
    EXPECT_EQ(read.picture.width, 8u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), read.picture.pixels.data()));
  }
}

TEST_F(BatchExportTest, SoundsAreNumberedAlongTheSoundList) {
  Job(0, true, "2", "2");
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(outcome.filesWritten, 2);
  EXPECT_EQ(Written(), (std::vector<std::string>{"00000002_00001.ogg", "00000002_00002.ogg"}));
  // The leaf stores its first 256 bytes XOR-ed with their position; the file has them plain.
  auto plain = [](std::size_t n, std::uint8_t seed) {
    Bytes b = blk::Pattern(n, seed);
    for (std::size_t i = 0; i < b.size() && i < 256; ++i) b[i] ^= std::uint8_t(i);
    return b;
  };
  EXPECT_EQ(ReadBytes(folder / "00000002_00001.ogg"), plain(300, 2));
  EXPECT_EQ(ReadBytes(folder / "00000002_00002.ogg"), plain(5, 3));
}

TEST_F(BatchExportTest, CancelStopsLoadingAtOnceAndTheCounterJumpsToTheEnd) {
  Job(0, false, "1", "20");
  controller->afterLoad = [&](int block) {
    if (block == 7) session->batch.cancel = true;
  };
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(outcome.cancelled);
  std::vector<int> loaded(7);
  std::iota(loaded.begin(), loaded.end(), 1);
  EXPECT_EQ(controller->loaded, loaded);
  EXPECT_EQ(outcome.blocksVisited, 7);
  EXPECT_EQ(session->batch.done, 20);
  EXPECT_EQ(BatchStatusText(session->batch), "导出  20/20");
  for (const auto& name : Written()) EXPECT_LT(std::stoi(name.substr(0, 8)), 7) << name;
  EXPECT_TRUE(fs::exists(folder / "00000006_00001.bmp"));
  EXPECT_EQ(outcome.filesWritten, 3 + 3 + 4);  // blocks 1, 2 and 3 to 6
  EXPECT_EQ(session->open.currentBlock, 7);
}

TEST_F(BatchExportTest, APictureThatCannotBeWrittenIsToldByNameAndTheJobGoesOn) {
  files.failCreateIn = folder;
  host.lines.clear();
  Job(0, false, "1", "3");
  BatchOutcome outcome = Run();
  EXPECT_EQ(host.Texts(), std::vector<std::string>(7, kBatchExportFailedText));  // 3 + 3 + 1 textures
  std::vector<std::string> lines;
  for (const char* name : {"00000001_00001.bmp", "00000001_00002.bmp", "00000001_00003.bmp", "00000002_00001.bmp",
                           "00000002_00003.bmp", "00000002_00004.bmp", "00000003_00001.bmp"})
    lines.push_back(std::string(name) + ": " + kBatchExportFailedText);
  EXPECT_EQ(host.lines, lines);
  EXPECT_EQ(controller->loaded, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(outcome.filesWritten, 0);

  // A write that fails part-way leaves no cut-off file.
  files.failCreateIn.reset();
  files.failWritesLongerThan = 60;  // the header goes through, the pixels do not
  host.Clear();
  Job(0, false, "1", "1");
  outcome = Run();
  EXPECT_EQ(outcome.filesWritten, 0);
  EXPECT_EQ(host.Texts(), std::vector<std::string>(3, kBatchExportFailedText));
  EXPECT_TRUE(Written().empty());
}

TEST_F(BatchExportTest, ASoundThatCannotBeWrittenIsNamedAndTheOthersGoOn) {
  files.failCreateIn = folder;
  Job(0, true, "1", "2");
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.lines, (std::vector<std::string>{"00000001_00001.ogg: " + std::string(kBatchExportFailedText),
                                                  "00000002_00001.ogg: " + std::string(kBatchExportFailedText),
                                                  "00000002_00002.ogg: " + std::string(kBatchExportFailedText)}));
  EXPECT_EQ(outcome.filesWritten, 0);
  EXPECT_EQ(controller->loaded, (std::vector<int>{1, 2}));
}

// As WAV, a sound whose bytes do not decode is named with why (its bytes here
// are no Ogg Vorbis), and counted apart from those written.
TEST_F(BatchExportTest, ASoundThatCannotBeDecodedIsNamedWithWhy) {
  Job(0, true, "1", "2");
  session->batch.soundExtension = "wav";
  const BatchOutcome outcome = Run();
  const std::string why = kSoundNotDecodableText;
  EXPECT_EQ(host.lines, (std::vector<std::string>{"00000001_00001.wav: " + why, "00000002_00001.wav: " + why,
                                                  "00000002_00002.wav: " + why}));
  EXPECT_EQ(outcome.filesWritten, 0);
  EXPECT_FALSE(fs::exists(folder / "00000001_00001.wav"));
}

// Compressed textures are decoded on the writer threads: every file holds what the
// browser decodes for the frame, and the frame is left as showing it leaves it.
class CompressedExportTest : public BatchTest {
 protected:
  static blk::Texture Tex(std::uint8_t format, std::uint8_t log2w, std::uint8_t log2h, std::uint8_t seed) {
    blk::Texture t;
    t.format = format;
    t.log2Width = log2w;
    t.log2Height = log2h;
    t.seed = seed;
    return t;
  }
  CompressedExportTest() {
    blk::Texture mipmapped = Tex(5, 5, 4, 3);
    mipmapped.levels = 3;
    mipmapped.lowerLevels = 8 * 4 + 4 * 2;
    mipmapped.extendedHeader = true;
    std::vector<Bytes> blocks;
    blocks.push_back(blk::TextureSet({Tex(6, 4, 4, 1).bytes(), Tex(5, 3, 5, 2).bytes(), Tex(6, 3, 0, 7).bytes()}));
    blocks.push_back(blk::TextureSet({Tex(7, 6, 6, 9).bytes(), Tex(1, 2, 3, 4).bytes(), mipmapped.bytes()}));
    WritePackage(game, {blocks});
    OpenPackage();
    host.Clear();
  }
};

TEST_F(CompressedExportTest, FilesHoldThePicturesAsTheBrowserDecodesThem) {
  Job(0, false, "1", "2");
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(outcome.filesWritten, 6);

  ScriptedHost quiet;
  Session fresh(quiet, files, tool, &noGame);
  PackageModel freshModel(fresh);
  Browser reader(freshModel, quiet);
  fresh.open.selectedName = "DATA0.VLK";
  fresh.open.selectedPath = game / "DATA0.VLK";
  reader.OpenSelectedFile();
  for (const auto& [block, frame] : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}}) {
    SCOPED_TRACE(BatchFileName(block, frame, false));
    fresh.open.currentBlock = block;
    reader.LoadCurrentBlock();
    BlockNode* leaf = FindNode(fresh.tree, fresh.tree.frames[std::size_t(frame) - 1]);
    ASSERT_NE(leaf, nullptr);
    const DecodedTexture decoded = DecodeFrameTexture(fresh.store, *leaf);
    ASSERT_EQ(decoded.status, DecodeStatus::Ok);
    const auto header = BatchBitmapHeader(decoded.layout.width, decoded.layout.height);
    Bytes expected(header->begin(), header->end());
    expected.insert(expected.end(), decoded.pixels.data(), decoded.pixels.data() + decoded.pixels.size());
    EXPECT_EQ(ReadBytes(folder / BatchFileName(block, frame, false)), expected);
  }
  // The mipmapped texture still loaded keeps its lower levels, as after showing it.
  const BlockNode* last = FindNode(session->tree, session->tree.frames[2]);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->length, 20u + 32 * 16 + 8 * 4 + 4 * 2);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// The blocks of an export are loaded ahead on other threads; the files and every
// box must be those of loading each block when it is reached. Block 2 is damaged,
// block 3 comes short of its stated size, blocks 4 and 5 are "LWC" without the codec
// (told once), block 6 lies past its file's end, block 7 is read from its
// temporary pack; more blocks than the loaders take at once follow.
class ReadAheadExportTest : public BatchTest {
 protected:
  ReadAheadExportTest() {
    Bytes lwc = {'L', 'W', 'C', 0x1A};
    lwc.resize(300, 0);
    std::vector<Bytes> blocks = {PlainSet({1}), Zp1Of(PlainSet({2}), 0, 509), Zp1Of(PlainSet({3}), 8), lwc, lwc,
                                 PlainSet({6}), PlainSet({7})};
    for (int n = 8; n <= kBlocks; ++n) blocks.push_back(PlainSet({std::uint8_t(n)}));
    auto records = WritePackage(game, {blocks});
    records[5].offset = std::uint64_t(1) << 30;
    WriteBytes(game / "DATA0.VLK", IndexImage(records));
    fs::create_directories(tool / "temppacks" / "DATA0.VLK");
    WriteBytes(tool / "temppacks" / "DATA0.VLK" / "00000006.sbd", PlainSet({177}));
    OpenPackage();
    host.Clear();
  }
  static constexpr int kBlocks = 150;
};

TEST_F(ReadAheadExportTest, FilesAndMessagesAreThoseOfLoadingEachBlockInTurn) {
  Job(0, false, "1", std::to_string(kBlocks));
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{kBlockDamagedText, "解压后大小与设定不一致！",
                                                     "LWC解码库加载失败，无法读写LWC数据块！", kBlockReadFailedText}));
  EXPECT_EQ(outcome.blocksVisited, kBlocks);
  std::vector<int> all(kBlocks);
  std::iota(all.begin(), all.end(), 1);
  EXPECT_EQ(controller->loaded, all);
  for (int n : {1, 3, 7, 8, 64, kBlocks}) {
    SCOPED_TRACE(n);
    const Bytes bmp = ReadBytes(folder / BatchFileName(n, 1, false));
    ASSERT_EQ(bmp.size(), 54u + 64);
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), blk::Pattern(64, std::uint8_t(n == 7 ? 177 : n)));
  }
  for (int n : {2, 4, 5, 6}) EXPECT_FALSE(fs::exists(folder / BatchFileName(n, 1, false))) << n;
  // The job's reader is gone with the job; the browser loads on its own again.
  EXPECT_EQ(session->store.blockReader, nullptr);
}

}  // namespace
}  // namespace qv::test
