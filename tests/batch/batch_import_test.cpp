// Batch import: which frames change, the change log, the closing save and what it
// keeps when it fails, sounds and their loop flag, loose files, refused pictures.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <numeric>

#include "batch_fixture.h"
#include "package/byte_order.h"
#include "picture/bitmap.h"
#include "picture/png_file.h"
#include "picture/texture_import.h"
#include "picture/tga_file.h"
#include "sound/vorbis_codec.h"
#include "platform/ini.h"
#include "built_tool.h"

namespace qv::test {
namespace {

// The refusal of a 2-bit BMP (no program writes one) named `name`.
std::string TwoBitRefusal(const std::string& name) {
  return name + "\n是2位色的bmp图片，仅支持1、4、8、16、24、32位色的bmp图片（未压缩、RLE或位域）！\n ";
}

// A real Ogg Vorbis stream of `frames` samples of a quiet tone (mono, 8000 Hz).
Bytes RealOgg(std::uint64_t frames) {
  PcmSound sound;
  sound.rate = 8000;
  sound.channels = 1;
  sound.frames = frames;
  for (std::uint64_t i = 0; i < frames; ++i) sound.samples.push_back(float(i % 40) / 100.0f);
  const Buffer ogg = EncodeVorbis(sound);
  return Bytes(ogg.data(), ogg.data() + ogg.size());
}

// 100 blocks over two data files: one 4 × 4 texture each, except block 3 (a DXT1
// texture), block 5 (two textures), blocks 33 to 35 (a sound each), block 50 (a
// sound, then a texture) and block 100 (two textures).
// Windows' file names ignore case: a job file's name in other letters is still its name.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

class BatchImportTest : public BatchTest {
 protected:
  BatchImportTest() {
    std::vector<Bytes> blocks;
    for (int n = 1; n <= 100; ++n) {
      if (n == 3) {
        blk::Texture dxt;  // 4 × 4 DXT1, one level
        blocks.push_back(blk::TextureSet({dxt.bytes()}));
      } else if (n == 5 || n == 100) {
        blocks.push_back(PlainSet({std::uint8_t(n), std::uint8_t(n + 1)}));
      } else if (n >= 33 && n <= 35) {
        blocks.push_back(Sound(64, std::uint8_t(n)));
      } else if (n == 50) {
        blocks.push_back(blk::Link({Sound(16, 9), PlainSet({50})}));
      } else {
        blocks.push_back(PlainSet({std::uint8_t(n)}));
      }
    }
    WritePackage(game, {std::vector<Bytes>(blocks.begin(), blocks.begin() + 60),
                        std::vector<Bytes>(blocks.begin() + 60, blocks.end())});
    Start();
  }

  void Put(const std::string& name, const Bytes& bytes) { WriteBytes(folder / name, bytes); }

  fs::path Log() const { return tool / kChangeLogName; }
  // The log's text with its line ends as "\n".
  std::string LogText() const {
    std::string text = ReadText(Log());
    std::erase(text, '\r');
    return text;
  }

  bool AnyPack() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tool / "temppacks" / "DATA0.VLK", ec))
      if (entry.path().extension() == ".sbd") return true;
    return false;
  }

  // A named pipe in the folder; false where there are none (Windows has no named
  // pipes in folders), and nothing is made.
#ifdef _WIN32
  bool Fifo(const std::string&) { return false; }
#else
  bool Fifo(const std::string& name) {
    EXPECT_EQ(::mkfifo((folder / name).c_str(), 0600), 0) << name;
    return true;
  }
#endif

  // The bytes of every file of the game folder, and their modification times.
  std::map<std::string, std::pair<Bytes, fs::file_time_type>> GameFiles() const {
    std::map<std::string, std::pair<Bytes, fs::file_time_type>> out;
    for (const auto& entry : fs::directory_iterator(game))
      if (entry.is_regular_file())
        out[entry.path().filename().string()] = {ReadBytes(entry.path()), fs::last_write_time(entry.path())};
    return out;
  }

  // First pixel byte (blue) of a format-1 texture leaf.
  int Blue(const fs::path& file, int block, int frame) {
    const Bytes leaf = LeafOf(file, block, frame);
    return leaf.size() > 8 ? leaf[8] : -1;
  }
};

TEST_F(BatchImportTest, OneFileLoadsAndChangesOnlyItsBlockLogsItAndSavesIt) {
  session->settings.logOut = true;
  WriteText(Log(), "[DATA0.VLK]\n7=1\n");  // left by an earlier run
  Put("00000100_00001.bmp", SolidBmp(4, 4, 0xC1));
  OpenPackage();
  host.Clear();
  Job(1, false);
  controller->afterLoad = [&](int block) {
    if (block != 100) return;
    // The block commands stay disabled while the run goes on.
    EXPECT_FALSE(session->open.fileOpen);
    EXPECT_FALSE(session->open.frameShown);
    EXPECT_FALSE(session->open.canSave);
    EXPECT_TRUE(session->open.busy);
  };
  const BatchOutcome outcome = Run();

  EXPECT_TRUE(host.shown.empty());
  // Blocks that no file names are not loaded.
  EXPECT_EQ(controller->loaded, std::vector<int>{100});
  EXPECT_EQ(controller->shownFrames, std::vector<int>{1});
  EXPECT_EQ(outcome.framesReplaced, 1);
  EXPECT_EQ(outcome.blocksChanged, 1);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(controller->statuses,
            (std::vector<std::string>{kStatusStarting, kStatusWorking, kStatusSaving, kStatusDeleting}));

  EXPECT_EQ(LogText(), "[DATA0.VLK]\n100=1\n[FILES]\n00000100_00001=00000100_00001.bmp\n");
  EXPECT_EQ(Blue(game / "DATA0.VLK", 100, 1), 0xC1);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 100, 2), 101);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 99, 1), 99);
  EXPECT_FALSE(AnyPack());

  // The file is opened afresh at block 1, its commands enabled again.
  EXPECT_EQ(controller->reopened, 1);
  EXPECT_FALSE(session->open.busy);
  EXPECT_TRUE(session->open.fileOpen);
  EXPECT_EQ(session->open.currentBlock, 1);
  EXPECT_FALSE(session->open.canSave);
}

TEST_F(BatchImportTest, PicturesTakeTheirOwnSizeAndSoundFramesArePassedOver) {
  Put("00000005_00002.bmp", SolidBmp(8, 8, 0xC2));
  Put("00000050_00001.bmp", SolidBmp(4, 4, 0xC3));  // frame 1 of block 50 is a sound
  OpenPackage();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.lines, std::vector<std::string>{"00000050_00001.bmp: 数据块 50 的第 1 帧是声音帧，未导入图片"});
  EXPECT_EQ(outcome.framesReplaced, 1);
  EXPECT_EQ(outcome.blocksChanged, 1);

  const Bytes leaf = LeafOf(game / "DATA0.VLK", 5, 2);
  ASSERT_EQ(leaf.size(), 8u + 4 * 8 * 8);
  EXPECT_EQ(leaf[2], 0x33);  // 8 × 8
  EXPECT_EQ(leaf[8], 0xC2);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 5, 1), 5);
  EXPECT_EQ(LeafOf(game / "DATA0.VLK", 50, 1).size(), 32u + 16);  // the sound as it was
  EXPECT_EQ(Blue(game / "DATA0.VLK", 50, 2), 50);
}

// One frame with files of several extensions: one is taken in the fixed order,
// the others are named once at the end, and the change log records the one taken.
TEST_F(BatchImportTest, SeveralFilesOfOneFrameTakeOneInTheFixedOrder) {
  session->settings.logOut = true;
  auto picture = [](std::uint8_t blue) {
    Bytes px(4 * 4 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i] = blue;
      px[i + 3] = 255;
    }
    return px;
  };
  const Buffer png = EncodePng(picture(0xD1), 4, 4);
  const Buffer tga = EncodeTga(picture(0xD2), 4, 4);
  Put("00000007_00001.bmp", SolidBmp(4, 4, 0xD3));
  Put("00000007_00001.tga", Bytes(tga.data(), tga.data() + tga.size()));
  Put("00000007_00001.png", Bytes(png.data(), png.data() + png.size()));
  Put("00000008_00001.TGA", Bytes(tga.data(), tga.data() + tga.size()));  // the name's case as written
  Put("00000009_00001.bmp", SolidBmp(4, 4, 0xD4));
  OpenPackage();
  host.Clear();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_EQ(Blue(game / "DATA0.VLK", 7, 1), 0xD1);  // png before tga and bmp
  EXPECT_EQ(Blue(game / "DATA0.VLK", 9, 1), 0xD4);
  // The upper-case .TGA is not the job's name, but where names ignore case (Windows)
  // opening the job's name finds it.
  EXPECT_EQ(outcome.framesReplaced, 2 + kNamesIgnoreCase);
  EXPECT_EQ(host.Texts(), std::vector<std::string>{
                              "同一帧有多个文件，已按dds、png、tga、bmp（ogg、wav）的顺序选用，跳过2个文件：\n"
                              "00000007_00001.tga\n00000007_00001.bmp\n"});
  EXPECT_EQ(LogText(), std::string("[DATA0.VLK]\n7=1\n") + (kNamesIgnoreCase ? "8=1\n" : "") +
                           "9=1\n[FILES]\n00000007_00001=00000007_00001.png\n" +
                           (kNamesIgnoreCase ? "00000008_00001=00000008_00001.tga\n" : "") +
                           "00000009_00001=00000009_00001.bmp\n");
}

TEST_F(BatchImportTest, SoundsLoopInBlocks34And35Only) {
  const Bytes bytes = RealOgg(3000);  // taken as they are
  Put("00000033_00001.ogg", bytes);
  Put("00000034_00001.ogg", bytes);
  Put("00000050_00001.ogg", bytes);  // block 50: sound 1 is frame 1
  OpenPackage();
  Job(1, true);
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(outcome.framesReplaced, 3);
  EXPECT_TRUE(controller->shownFrames.empty());

  for (int block : {33, 34, 50}) {
    const Bytes leaf = LeafOf(game / "DATA0.VLK", block, 1);
    ASSERT_EQ(leaf.size(), 32u + bytes.size()) << block;
    EXPECT_EQ(LoadLE32(leaf.data() + 4), bytes.size());
    EXPECT_EQ(LoadLE32(leaf.data() + 8), 0u);
    EXPECT_EQ(LoadLE32(leaf.data() + 16), block == 34 ? 1u : 0u) << block;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(leaf[32 + i], std::uint8_t(bytes[i] ^ (i < 256 ? i : 0))) << block << " byte " << i;
  }
  EXPECT_EQ(Blue(game / "DATA0.VLK", 50, 2), 50);
}

TEST_F(BatchImportTest, AnOldTemporaryPackIsSavedEvenWithoutMatchingFiles) {
  fs::create_directories(tool / "temppacks" / "DATA0.VLK");
  WriteBytes(tool / "temppacks" / "DATA0.VLK" / "00000004.sbd", PlainSet({0xAA, 0xAB}));  // block 5
  OpenPackage();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(outcome.blocksChanged, 0);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 5, 1), 0xAA);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 5, 2), 0xAB);
  EXPECT_FALSE(AnyPack());
}

TEST_F(BatchImportTest, ALooseFileIsOverwrittenByItsPack) {
  fs::create_directories(game / "data");
  const fs::path loose = game / "data" / "pic.bin";
  WriteBytes(loose, PlainSet({17, 18}));
  Put("00000001_00002.bmp", SolidBmp(4, 4, 0xC4));
  Put("00000002_00001.bmp", SolidBmp(4, 4, 0xC5));  // a loose file has block 1 only
  Open(loose);
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.lines, std::vector<std::string>{"00000002_00001.bmp: 没有数据块 2（共 1 个数据块）"});
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(controller->loaded, std::vector<int>{1});
  EXPECT_EQ(Blue(loose, 1, 1), 17);
  EXPECT_EQ(Blue(loose, 1, 2), 0xC4);
  EXPECT_FALSE(fs::exists(tool / "temppacks" / "pic.bin" / "00000000.sbd"));
}

TEST_F(BatchImportTest, WithoutLogOutTheOldLogIsDeletedAndNoneWritten) {
  WriteText(Log(), "[DATA0.VLK]\n7=1\n");
  Put("00000100_00001.bmp", SolidBmp(4, 4, 0xC6));
  OpenPackage();
  Job(1, false);
  Run();
  EXPECT_FALSE(fs::exists(Log()));
  EXPECT_EQ(Blue(game / "DATA0.VLK", 100, 1), 0xC6);
}

TEST_F(BatchImportTest, ARefusedPictureIsToldAndTheOtherFramesGoOn) {
  Bytes bitfields = SolidBmp(4, 4, 0xC7);
  SetBmpWord(bitfields, 30, 3);  // BI_BITFIELDS
  Put("00000100_00001.bmp", bitfields);
  Put("00000100_00002.bmp", SolidBmp(4, 4, 0xC8));
  Put("00000099_00001.bmp", Bytes{'P', 'K', 3, 4});
  OpenPackage();
  host.Clear();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{kNotBmpText, "00000100_00001.bmp\n文件已损坏或不完整，无法读取！\n "}));
  EXPECT_EQ(outcome.framesReplaced, 1);
  EXPECT_EQ(controller->shownFrames, (std::vector<int>{1, 1, 2}));  // each file's frame shown as it now is
  EXPECT_EQ(Blue(game / "DATA0.VLK", 100, 1), 100);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 100, 2), 0xC8);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 99, 1), 99);
}

TEST_F(BatchImportTest, AFailedSaveKeepsEveryPackForTheNextSave) {
  session->settings.logOut = true;
  Put("00000100_00002.bmp", SolidBmp(4, 4, 0xC9));
  OpenPackage();
  host.Clear();
  files.failRenameTo = "DATA0.VLK";  // the index cannot be replaced
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_FALSE(outcome.saved);
  ASSERT_FALSE(host.shown.empty());
  EXPECT_EQ(host.Texts().back(), kSaveFailedText);
  EXPECT_TRUE(fs::exists(PackOf(100)));
  EXPECT_EQ(LogText(), "[DATA0.VLK]\n100=1\n[FILES]\n00000100_00002=00000100_00002.bmp\n");
  EXPECT_FALSE(session->open.busy);
  EXPECT_EQ(controller->reopened, 1);
  EXPECT_TRUE(session->open.canSave);  // the packs wait for Save

  files.failRenameTo.reset();
  host.Clear();
  browser->Save();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_FALSE(AnyPack());
  EXPECT_EQ(Blue(game / "DATA0.VLK", 100, 2), 0xC9);
}

TEST_F(BatchImportTest, ACompressedTextureIsRebuiltAtThePicturesSizeByTheConverter) {
  test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, tool / "Plugins" / kConverterName);
  Put("00000003_00001.bmp", MakeBmp({8, -8}, TestPicture(8, 8)));
  OpenPackage();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(host.shown.empty()) << (host.shown.empty() ? "" : host.shown[0].text);
  EXPECT_EQ(outcome.framesReplaced, 1);
  const Bytes leaf = LeafOf(game / "DATA0.VLK", 3, 1);
  ASSERT_EQ(leaf.size(), 8u + 8 * 8 / 2);  // DXT1, one level
  EXPECT_EQ(leaf[1], 6);
  EXPECT_EQ(leaf[2], 0x33);
}

// A 32-bit texture whose header states four levels gets all four from a PNG,
// saved and read back; its neighbour keeps every byte of its own levels.
TEST_F(BatchImportTest, AnUncompressedTextureKeepsTheLevelsItsHeaderStates) {
  blk::Texture chain;  // 8 x 8, 4 x 4, 2 x 2, 1 x 1
  chain.format = 1;
  chain.levels = 4;
  chain.log2Width = chain.log2Height = 3;
  chain.lowerLevels = 4 * (16 + 4 + 1);
  blk::Texture other = chain;
  other.seed = 0x51;
  WritePackage(game, {{blk::TextureSet({chain.bytes(), other.bytes()})}});
  Start();
  const Bytes picture = TestPicture(8, 8, true);
  const Buffer png = EncodePng(picture, 8, 8);
  Put("00000001_00001.png", Bytes(png.data(), png.data() + png.size()));
  OpenPackage();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_TRUE(host.shown.empty()) << (host.shown.empty() ? "" : host.shown[0].text);
  EXPECT_EQ(outcome.framesReplaced, 1);

  const Bytes leaf = LeafOf(game / "DATA0.VLK", 1, 1);
  ASSERT_EQ(leaf.size(), 8 + UncompressedChainLength(8, 8, 4));
  EXPECT_EQ(leaf[0] >> 4, 4);
  Bytes levels(picture);
  levels.resize(UncompressedChainLength(8, 8, 4));
  BuildUncompressedLevels(levels, 8, 8, 4);
  EXPECT_EQ(Bytes(leaf.begin() + 8, leaf.end()), levels);
  EXPECT_EQ(LeafOf(game / "DATA0.VLK", 1, 2), other.bytes());
}

TEST_F(BatchImportTest, FilesThatAreNoPlayableSoundAreRefusedByNameAndTheOthersImported) {
  const Bytes good = RealOgg(2000);
  Bytes cut = good;
  cut.resize(120);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* refusal;  // nullptr: imported
  };
  // Blocks 33 to 35 hold a sound each, block 50 one as its first frame: one run per
  // group, the good file of block 50 imported each time.
  const std::vector<std::vector<Case>> runs = {
      {{"00000033_00001.ogg", Bytes{}, "00000033_00001.ogg\n不是 Ogg Vorbis 声音（空文件）！\n "},
       {"00000034_00001.ogg", Bytes{'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'},
        "00000034_00001.ogg\n不是 Ogg Vorbis 声音（文本文件）！\n "},
       {"00000035_00001.ogg", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10},
        "00000035_00001.ogg\n不是 Ogg Vorbis 声音（PNG 图片）！\n "},
       {"00000050_00001.ogg", good, nullptr}},
      {{"00000033_00001.ogg", cut, "00000033_00001.ogg\nOgg Vorbis 声音已损坏或不完整，无法解码！\n "},
       {"00000034_00001.wav", Bytes{}, "00000034_00001.wav\n声音文件已损坏或不完整，无法读取！\n "},
       {"00000035_00001.wav", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0},
        "00000035_00001.wav\n声音文件已损坏或不完整，无法读取！\n "},
       {"00000050_00001.ogg", good, nullptr}},
  };
  std::map<int, Bytes> before;
  for (int block : {33, 34, 35}) before[block] = LeafOf(game / "DATA0.VLK", block, 1);
  for (const auto& run : runs) {
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    for (const auto& c : run) Put(c.name, c.bytes);
    OpenPackage();
    host.Clear();
    host.lines.clear();
    Job(1, true);
    const BatchOutcome outcome = Run();
    std::vector<std::string> lines;
    for (const auto& c : run)
      if (c.refusal) lines.push_back(std::string(c.name) + ": " + c.refusal);
    EXPECT_EQ(host.lines, lines);
    EXPECT_EQ(outcome.framesReplaced, 1);
    EXPECT_TRUE(outcome.saved);
    for (const auto& [block, leaf] : before) EXPECT_EQ(LeafOf(game / "DATA0.VLK", block, 1), leaf) << block;
    EXPECT_EQ(LeafOf(game / "DATA0.VLK", 50, 1).size(), 32 + good.size());
  }
}

TEST_F(BatchImportTest, SoundFilesNoFrameTakesAreNamedWithWhy) {
  Put("00000033_00002.ogg", RealOgg(100));  // block 33 holds one sound
  Put("00000001_00001.ogg", RealOgg(100));  // block 1 holds none
  Put("00000200_00001.ogg", RealOgg(100));
  OpenPackage();
  host.Clear();
  host.lines.clear();
  Job(1, true);
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.lines, (std::vector<std::string>{"00000001_00001.ogg: 数据块 1 没有第 1 个声音帧（有 0 个；图片帧另计）",
                                                  "00000033_00002.ogg: 数据块 33 没有第 2 个声音帧（有 1 个；图片帧另计）",
                                                  "00000200_00001.ogg: 没有数据块 200（共 100 个数据块）"}));
  EXPECT_EQ(outcome.framesReplaced, 0);
  EXPECT_TRUE(outcome.nothingToSave);
}

TEST_F(BatchImportTest, PipesAndFoldersNamedLikeJobFilesAreRefusedByNameAndTheOthersImported) {
  // Opening a named pipe would wait for a writer for ever.
  const bool pipes = Fifo("00000001_00001.bmp") && Fifo("00000033_00001.ogg");
  fs::create_directories(folder / "00000002_00001.bmp");
  Put("00000004_00001.bmp", SolidBmp(4, 4, 0xD1));
  Put("00000034_00001.ogg", RealOgg(100));
  OpenPackage();
  host.Clear();
  Job(1, false);
  BatchOutcome outcome = Run();
  const std::string refused = kFileReadFailedText;
  std::vector<std::string> lines{"00000002_00001.bmp: " + refused};
  if (pipes) lines.insert(lines.begin(), "00000001_00001.bmp: " + refused);
  EXPECT_EQ(host.lines, lines);
  EXPECT_EQ(outcome.framesReplaced, 1);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 4, 1), 0xD1);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 1, 1), 1);

  host.Clear();
  host.lines.clear();
  Job(1, true);
  outcome = Run();
  lines.clear();
  if (pipes) lines.push_back("00000033_00001.ogg: " + refused);
  EXPECT_EQ(host.lines, lines);
  EXPECT_EQ(outcome.framesReplaced, 1);
  EXPECT_TRUE(outcome.saved);
}

TEST_F(BatchImportTest, WithNothingToSaveNoGameFileIsWritten) {
  Put("00000033_00001.bmp", SolidBmp(4, 4, 0xD2));  // a sound frame: nothing to replace
  Put("notes.txt", Bytes{'h', 'i'});
  OpenPackage();
  const auto before = GameFiles();
  host.Clear();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.lines, std::vector<std::string>{"00000033_00001.bmp: 数据块 33 的第 1 帧是声音帧，未导入图片"});
  EXPECT_TRUE(outcome.nothingToSave);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(outcome.blocksChanged, 0);
  EXPECT_EQ(controller->loaded, std::vector<int>{33});
  EXPECT_EQ(controller->statuses,
            (std::vector<std::string>{kStatusStarting, kStatusWorking, kStatusSaving, kStatusDeleting}));
  EXPECT_EQ(controller->reopened, 1);
  EXPECT_FALSE(session->open.busy);
  EXPECT_TRUE(GameFiles() == before);
}

// Another Save replaces the index while the import reads blocks: what was read may
// be other bytes, so the import's new packs go and nothing is saved; a pack that
// was there before (its block was read from it) stays.
TEST_F(BatchImportTest, AnIndexReplacedDuringTheImportKeepsNoNewPackAndSavesNothing) {
  for (const ImportVisit visit : {ImportVisit::ListedBlocks, ImportVisit::EveryBlock}) {
    SCOPED_TRACE(visit == ImportVisit::ListedBlocks ? "listed" : "every block");
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    fs::remove_all(tool / "temppacks");
    OpenPackage();
    // Block 100's pack from an earlier run that could not save.
    Put("00000100_00002.bmp", SolidBmp(4, 4, 0xC9));
    files.failRenameTo = "DATA0.VLK";
    Job(1, false);
    Run(visit);
    files.failRenameTo.reset();
    ASSERT_TRUE(fs::exists(PackOf(100)));
    Put("00000007_00001.bmp", SolidBmp(4, 4, 0xB7));

    const auto before = GameFiles();
    Bytes replaced = before.at("DATA0.VLK").first;
    replaced[32 + 98 * 32] ^= 1;  // block 99 elsewhere: another Save's index
    controller->afterLoad = [&](int block) {
      if (block == 7) WriteBytes(game / "DATA0.VLK", replaced);
    };
    host.Clear();
    Job(1, false);
    const BatchOutcome outcome = Run(visit);
    controller->afterLoad = nullptr;
    EXPECT_TRUE(outcome.packageChanged);
    EXPECT_FALSE(outcome.saved);
    EXPECT_FALSE(outcome.nothingToSave);
    EXPECT_EQ(host.Texts(), std::vector<std::string>{kPackageChangedDuringImportText});
    EXPECT_FALSE(fs::exists(PackOf(7)));
    EXPECT_TRUE(fs::exists(PackOf(100)));
    EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), replaced);
    for (const char* data : {"DATA1.VLK", "DATA2.VLK"}) EXPECT_EQ(ReadBytes(game / data), before.at(data).first);
    EXPECT_FALSE(session->open.busy);

    // Opened again, the same import goes through.
    WriteBytes(game / "DATA0.VLK", before.at("DATA0.VLK").first);
    OpenPackage();
    host.Clear();
    Job(1, false);
    EXPECT_TRUE(Run(visit).saved);
    EXPECT_EQ(Blue(game / "DATA0.VLK", 7, 1), 0xB7);
    EXPECT_EQ(Blue(game / "DATA0.VLK", 100, 2), 0xC9);
  }
}

// Another process opens the game (a reading command, or the window) while the
// import writes its packs aside: at the instant each pack is written but not yet
// renamed to its name. The open leaves the import's unfinished packs alone, so
// every edit is saved and nothing is reported.
TEST_F(BatchImportTest, AnOpenOfTheGameDuringTheImportLeavesItsPacksAlone) {
  for (const int n : {7, 8, 61}) Put(BatchFileName(n, 1, false), SolidBmp(4, 4, std::uint8_t(0xA0 + n)));
  controller->showsLoadedBlock = false;  // as the command line writes them
  OpenPackage();
  int opens = 0;
  files.beforeRename = [&](const fs::path& from, const fs::path&) {
    const std::string name = from.filename().string();
    if (!name.ends_with(".sbd.part")) return;
    ++opens;
    ScriptedHost quiet;
    Session reader(quiet, DefaultFileSystem(), tool, &noGame);
    PackageModel readerModel(reader);
    reader.open.selectedName = "DATA0.VLK";
    reader.open.selectedPath = game / "DATA0.VLK";
    readerModel.Open();
    EXPECT_TRUE(fs::exists(from)) << name;
  };
  host.Clear();
  host.lines.clear();
  Job(1, false);
  const BatchOutcome outcome = Run();
  files.beforeRename = nullptr;
  EXPECT_EQ(opens, 3);
  EXPECT_TRUE(host.lines.empty()) << host.lines.front();
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(outcome.blocksChanged, 3);
  for (const int n : {7, 8, 61}) EXPECT_EQ(Blue(game / "DATA0.VLK", n, 1), 0xA0 + n) << n;
  EXPECT_FALSE(AnyPack());
}

TEST_F(BatchImportTest, MessagesNameTheFileOrTheBlockTheyAreAbout) {
  // Block 100 is the last record of DATA2.VLK: cut it off.
  fs::resize_file(game / "DATA2.VLK", fs::file_size(game / "DATA2.VLK") - 8);
  Put("00000099_00001.bmp", Bytes{'P', 'K', 3, 4});
  Put("00000100_00001.bmp", SolidBmp(4, 4, 0xD3));
  OpenPackage();
  host.Clear();
  host.lines.clear();
  Job(1, false);
  const BatchOutcome outcome = Run();
  EXPECT_EQ(host.lines, (std::vector<std::string>{std::string("00000099_00001.bmp: ") + kNotBmpText,
                                                  std::string("数据块 100: ") + kBlockReadFailedText}));
  EXPECT_EQ(outcome.framesReplaced, 0);
  EXPECT_TRUE(outcome.nothingToSave);
}

// The listed run must give what visiting every block gives: the same packs saved,
// change log, counts and messages, for every kind of file a folder may hold.
TEST_F(BatchImportTest, ListingTheFolderGivesWhatVisitingEveryBlockGives) {
  test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, tool / "Plugins" / kConverterName);
  session->settings.logOut = true;
  Put("00000001_00001.bmp", SolidBmp(4, 4, 0xE1));
  Put("00000003_00001.bmp", MakeBmp({8, -8}, TestPicture(8, 8)));  // DXT1: through the converter
  Put("00000005_00002.bmp", SolidBmp(8, 8, 0xE2));
  Put("00000005_00003.bmp", SolidBmp(4, 4, 0xE3));  // block 5 has two frames
  Put("00000033_00001.bmp", SolidBmp(4, 4, 0xE4));  // a sound frame
  Put("00000050_00002.bmp", SolidBmp(4, 4, 0xE5));
  Put("00000007_00001.bmp", SolidBmp(4, 4, 0xE6, 2));  // refused: 2 bits
  Put("00000008_00001.bmp", SolidBmp(3, 4, 0xE7));       // refused: not a power of two
  const bool pipe = Fifo("00000009_00001.bmp");
  fs::create_directories(folder / "00000010_00001.bmp");
  Put("00000101_00001.bmp", SolidBmp(4, 4, 0xE8));  // beyond the last block
  Put("0000011_00001.bmp", SolidBmp(4, 4, 0xE9));   // not job names
  Put("00000012_1.bmp", SolidBmp(4, 4, 0xEA));
  Put("00000013_00001.ogg", Bytes(40, 0x4F));
  Put("00000100_00002.BMP", SolidBmp(4, 4, 0xEB));  // block 100's where names ignore case
  fs::create_directories(tool / "temppacks" / "DATA0.VLK");
  WriteBytes(tool / "temppacks" / "DATA0.VLK" / "00000019.sbd", PlainSet({0xAA}));  // block 20, unsaved

  struct Result {
    BatchOutcome outcome;
    std::vector<std::string> lines;
    std::string log;
    std::map<std::string, std::pair<Bytes, fs::file_time_type>> game;
  };
  const fs::path saved = dir / "before";
  fs::create_directories(saved);
  fs::copy(game, saved / "game", fs::copy_options::recursive);
  fs::copy(tool / "temppacks", saved / "temppacks", fs::copy_options::recursive);
  const auto run = [&](ImportVisit visit) {
    fs::remove_all(game);
    fs::remove_all(tool / "temppacks");
    fs::copy(saved / "game", game, fs::copy_options::recursive);
    fs::copy(saved / "temppacks", tool / "temppacks", fs::copy_options::recursive);
    Start();
    session->settings.logOut = true;
    OpenPackage();
    host.Clear();
    host.lines.clear();
    Job(1, false);
    Result r;
    r.outcome = Run(visit);
    r.lines = host.lines;
    r.log = LogText();
    for (auto& [name, file] : GameFiles()) r.game[name].first = file.first;
    return r;
  };
  const Result every = run(ImportVisit::EveryBlock);
  const Result listed = run(ImportVisit::ListedBlocks);

  const std::string refused = kFileReadFailedText;
  std::vector<std::string> lines{"00000007_00001.bmp: " + TwoBitRefusal("00000007_00001.bmp"),
                                 "00000008_00001.bmp: " + std::string(kPictureNotPowerOfTwoText)};
  if (pipe) lines.push_back("00000009_00001.bmp: " + refused);
  lines.push_back("00000010_00001.bmp: " + refused);
  // The files no frame takes, each with why, once the run is through.
  lines.push_back("00000033_00001.bmp: 数据块 33 的第 1 帧是声音帧，未导入图片");
  lines.push_back("00000005_00003.bmp: 数据块 5 没有第 3 个图片帧（有 2 个；声音帧另计）");
  lines.push_back("00000101_00001.bmp: 没有数据块 101（共 100 个数据块）");
  EXPECT_EQ(every.lines, lines);
  EXPECT_EQ(every.log, std::string("[DATA0.VLK]\n1=1\n3=1\n5=1\n50=1\n") + (kNamesIgnoreCase ? "100=1\n" : "") +
                           "[FILES]\n00000001_00001=00000001_00001.bmp\n"
                           "00000003_00001=00000003_00001.bmp\n00000005_00002=00000005_00002.bmp\n"
                           "00000050_00002=00000050_00002.bmp\n" +
                           (kNamesIgnoreCase ? "00000100_00002=00000100_00002.bmp\n" : ""));
  EXPECT_EQ(every.outcome.framesReplaced, 4 + kNamesIgnoreCase);
  EXPECT_EQ(every.outcome.blocksChanged, 4 + kNamesIgnoreCase);
  EXPECT_EQ(every.outcome.blocksVisited, 100);
  // 1, 3, 5, 7, 8, 9 (the pipe), 10, 20 (its pack), 33, 50, and 100 where names ignore case
  EXPECT_EQ(listed.outcome.blocksVisited, 9 + pipe + kNamesIgnoreCase);
  EXPECT_EQ(listed.lines, every.lines);
  EXPECT_EQ(listed.log, every.log);
  EXPECT_EQ(listed.outcome.framesReplaced, every.outcome.framesReplaced);
  EXPECT_EQ(listed.outcome.blocksChanged, every.outcome.blocksChanged);
  EXPECT_TRUE(listed.outcome.saved && every.outcome.saved);
  EXPECT_TRUE(listed.game == every.game);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 20, 1), 0xAA);
  EXPECT_EQ(LeafOf(game / "DATA0.VLK", 3, 1).size(), 8u + 8 * 8 / 2);
  EXPECT_FALSE(fs::exists(tool / "Wexa_temp_0.bmp") || fs::exists(tool / "Wexa_temp_0.dds"));
}

// Packs written aside by writer threads (nothing shows the loaded block) give what
// writing each in turn gives: the same packs saved, change log, counts, and boxes
// in the same order, a pack that cannot be written among them.
TEST_F(BatchImportTest, PacksWrittenAsideGiveWhatWritingEachInTurnGives) {
  for (int n = 1; n <= 40; ++n)
    if (n != 3 && n != 6 && (n < 33 || n > 35)) Put(BatchFileName(n, 1, false), SolidBmp(4, 4, std::uint8_t(0x40 + n)));
  Put("00000005_00002.bmp", SolidBmp(8, 8, 0xE2));
  Put("00000050_00002.bmp", SolidBmp(4, 4, 0xE5));
  Put("00000006_00001.bmp", SolidBmp(4, 4, 0xE6, 2));  // refused right after block 5's pack: 2 bits
  const fs::path saved = dir / "before";
  fs::create_directories(saved);
  fs::copy(game, saved / "game", fs::copy_options::recursive);

  struct Result {
    BatchOutcome outcome;
    std::vector<std::string> lines;
    std::string log;
    std::map<std::string, Bytes> game;
  };
  const auto run = [&](bool aside) {
    fs::remove_all(game);
    fs::copy(saved / "game", game, fs::copy_options::recursive);
    Start();
    controller->showsLoadedBlock = !aside;
    session->settings.logOut = true;
    OpenPackage();
    // Block 5's pack cannot be made: a folder holds its name.
    fs::create_directories(PackOf(5).string() + ".part");
    host.Clear();
    host.lines.clear();
    Job(1, false);
    Result r;
    r.outcome = Run();
    r.lines = host.lines;
    r.log = LogText();
    for (auto& [name, file] : GameFiles()) r.game[name] = file.first;
    fs::remove_all(tool / "temppacks");
    return r;
  };
  const Result inTurn = run(false);
  const Result aside = run(true);

  EXPECT_EQ(inTurn.lines, (std::vector<std::string>{"数据块 5: " + std::string(kTempPackWriteFailedText),
                                                    "00000006_00001.bmp: " + TwoBitRefusal("00000006_00001.bmp")}));
  EXPECT_EQ(inTurn.outcome.blocksChanged, 35);  // 1 … 40 but 3, 5, 6 and 33 … 35, and 50
  EXPECT_EQ(aside.lines, inTurn.lines);
  EXPECT_EQ(aside.log, inTurn.log);
  EXPECT_EQ(aside.outcome.framesReplaced, inTurn.outcome.framesReplaced);
  EXPECT_EQ(aside.outcome.blocksChanged, inTurn.outcome.blocksChanged);
  EXPECT_EQ(aside.outcome.saved, inTurn.outcome.saved);
  EXPECT_TRUE(aside.game == inTurn.game);
  EXPECT_EQ(Blue(game / "DATA0.VLK", 40, 1), 0x40 + 40);
}

}  // namespace
}  // namespace qv::test
