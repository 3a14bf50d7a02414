// Single import and export, and forced portrait import.
#include <cstdlib>

#include "bmp_builder.h"
#include "browser_fixture.h"
#include "ogg_sample.h"
#include "picture/bitmap.h"
#include "picture/dds_file.h"
#include "picture/png_file.h"
#include "picture/texture.h"
#include "picture/texture_import.h"
#include "picture/tga_file.h"
#include "sound/sound_leaf.h"
#include "sound/vorbis_codec.h"
#include "sound/wav_file.h"
#include "built_tool.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// A BMP of w × h whose pixels are (seed + i) in every channel of pixel i's blue.
Bytes Picture(std::int32_t w, std::int32_t h, std::uint8_t seed, std::uint16_t bits = 32) {
  // Four bytes per pixel, so byte i holds (seed + i) mod 256 and the first byte equals seed. The
  // image is w × h no matter what `bits` is, so a low `bits` value gives a header that does not
  // match its pixels.
  Bytes px(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(seed + i);
  // Passing a negative height makes the BMP top-down, so the first pixel in the file is the first
  // pixel the browser shows.
  return MakeBmp({w, -h, bits}, px);
}

class ImportTest : public BrowserTest {
 protected:
  // Writes the bytes into the test folder and returns the full path, which is the form
  // `host.openFiles` and `host.saveFiles` queue for the next file dialog.
  std::string File(const std::string& name, const Bytes& bytes) {
    WriteBytes(dir / name, bytes);
    return (dir / name).string();
  }
  // `frame` counts from 1, like the title bar, so frame 1 is `frames[0]`; a frame past the end
  // makes `.at` throw.
  const BlockNode& Leaf(int frame) {
    const BlockNode* leaf = FindNode(session->tree, session->tree.frames.at(std::size_t(frame) - 1));
    EXPECT_TRUE(leaf);
    return *leaf;
  }
};

// Moving to frame 2 first shows the import replaces the frame in view, not frame 1. The title then
// reads frame 2 of 2.
TEST_F(ImportTest, PictureOfTheTexturesSizeReplacesTheFrame) {
  WriteGame({{PlainSet({1, 2})}});
  OpenPackage();
  browser->NextFrame();
  host.openFiles.push_back(File("a.bmp", Picture(4, 4, 0x90)));
  browser->Import();
  ASSERT_EQ(host.dialogs.size(), 1u);
  // The open dialog was used, not a save dialog.
  EXPECT_FALSE(host.dialogs[0].save);
  // Every picture kind the import reads, the BMP entry among them.
  EXPECT_EQ(host.dialogs[0].request.filter,
            "所有图片(*.bmp;*.png;*.tga;*.dds)|*.bmp;*.png;*.tga;*.dds|位图文件(*.bmp)|*.bmp|PNG图片(*.png)|*.png|"
            "TGA图片(*.tga)|*.tga|DDS纹理(*.dds)|*.dds|所有文件(*.*)|*.*||");
  // An import offers no file name in the dialog.
  EXPECT_EQ(host.dialogs[0].request.defaultName, "");
  EXPECT_EQ(FirstPixel(), 0x90);
  EXPECT_TRUE(session->tree.root.modified);
  EXPECT_TRUE(state().canSave);
  EXPECT_TRUE(state().canRestore);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 1/1  帧 2/2");
  EXPECT_TRUE(host.shown.empty());
}

// In the three cases the file is always named x.bmp, so only the bytes differ. They are a size
// that does not fit the 4 × 4 texture, a bit depth the reader refuses, and data that is not a BMP
// at all.
TEST_F(ImportTest, RefusedPicturesLeaveTheFrameAsItWas) {
  WriteGame({{PlainSet({1})}});
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {Picture(8, 4, 0x90), kBmpSizeMismatchText},
      // A 2-bit BMP: no program writes one.
      {Picture(4, 4, 0x90, 2), "x.bmp\n是2位色的bmp图片，仅支持1、4、8、16、24、32位色的bmp图片（未压缩、RLE或位域）！\n "},
      {Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}, kNotBmpText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Reopening the package throws away anything a previous case changed, and `host.Clear` empties
    // the messages shown so far. Each case therefore has to show exactly its own message.
    OpenPackage();
    host.Clear();
    host.openFiles.push_back(File("x.bmp", c.file));
    browser->Import();
    EXPECT_EQ(host.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(FirstPixel(), 1);
    EXPECT_FALSE(session->tree.root.modified);
  }
  // A cancelled dialog changes nothing either.
  host.Clear();
  // No path is queued, so the host's open dialog returns nothing, which is the same as pressing
  // cancel.
  browser->Import();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_FALSE(session->tree.root.modified);
}

TEST_F(ImportTest, CompressedTextureGoesThroughTheConverter) {
  // Copies the converter plugin next to the tool. A compressed texture cannot be written back
  // without it.
  test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, tool / "Plugins" / kConverterName);
  blk::Texture dxt5;
  dxt5.format = 8;
  dxt5.log2Width = dxt5.log2Height = 4;
  dxt5.levels = 2;
  // The block is one set holding one 16 × 16 texture with two levels.
  WriteGame({{blk::TextureSet({dxt5.bytes()})}});
  OpenPackage();
  // Every pixel is 0xFF in all four channels.
  const Bytes flat = MakeBmp({16, -16, 32}, Bytes(16 * 16 * 4, 0xFF));  // white, opaque
  host.openFiles.push_back(File("white.bmp", flat));
  browser->Import();
  EXPECT_TRUE(host.shown.empty()) << host.Texts().front();
  const BlockNode& leaf = Leaf(1);
  // Both levels were stored, and showing the frame keeps them.
  EXPECT_EQ(leaf.length, 8u + 256 + 64);
  EXPECT_EQ(leaf.content()[1], 8);
  // The frame is shown at four bytes per pixel. Index 0 is the first channel and index 3 is the
  // alpha of the first pixel.
  ASSERT_EQ(host.pixels.size(), 16u * 16 * 4);
  EXPECT_EQ(host.pixels[0], 0xFF);
  EXPECT_EQ(host.pixels[3], 0xFF);
}

TEST_F(ImportTest, SavedBlockKeepsEveryMipmapLevel) {
  test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, tool / "Plugins" / kConverterName);
  // Three mipmapped compressed textures; the game reads every level the header
  // announces. The second is replaced by an import.
  const blk::Texture a{.levels = 3, .format = 5, .log2Width = 4, .log2Height = 4, .seed = 1, .lowerLevels = 64 + 16};
  const blk::Texture b{.levels = 3, .format = 6, .log2Width = 4, .log2Height = 4, .seed = 2, .lowerLevels = 32 + 8};
  const blk::Texture c{.levels = 2, .format = 5, .log2Width = 3, .log2Height = 3, .extendedHeader = true,
                       .seed = 3, .lowerLevels = 16};
  const Bytes original = blk::TextureSet({a.bytes(), b.bytes(), c.bytes()});
  const auto records = WriteGame({{original, PlainSet({9})}});
  OpenPackage();
  browser->NextFrame();
  host.openFiles.push_back(File("frame2.bmp", Picture(16, 16, 0x20)));
  browser->Import();
  ASSERT_TRUE(host.shown.empty()) << host.Texts().front();
  // Top level and both lower levels of DXT1 16 × 16: 128 + 32 + 8 bytes.
  const Bytes imported(Leaf(2).content().begin(), Leaf(2).content().end());
  // That is 8 + 128 + 32 + 8 = 176 bytes.
  ASSERT_EQ(imported.size(), 8u + 128 + 32 + 8);
  // Shown again, and again after the block was left and loaded from its pack.
  browser->NextFrame();
  browser->PreviousFrame();
  browser->NextBlock();
  browser->PreviousBlock();
  browser->NextFrame();
  EXPECT_EQ(Leaf(2).content().size(), imported.size());
  EXPECT_EQ(Leaf(1).content().size(), a.bytes().size());
  // Saving writes the game files. The index and data files are then read directly to check the
  // stored block.
  browser->Save();

  const Bytes index = ReadBytes(game / "DATA0.VLK");
  // The first record keeps the block's offset at byte 32 and its stored size at byte 48. The
  // second record's stored size sits 32 bytes further on, at 64 + 16.
  const std::uint64_t offset = LoadLE64(index.data() + 32), stored = LoadLE64(index.data() + 48);
  const Bytes data = ReadBytes(game / "DATA1.VLK");
  ASSERT_LE(offset + stored, data.size());
  const Bytes saved(data.begin() + std::ptrdiff_t(offset), data.begin() + std::ptrdiff_t(offset + stored));
  // The untouched textures byte for byte, the imported one with its levels, the
  // set's offsets and total following.
  EXPECT_EQ(saved, blk::TextureSet({a.bytes(), imported, c.bytes()}));
  // The set grows or shrinks by exactly the difference between the new texture and the one it
  // replaced.
  EXPECT_EQ(stored, original.size() - b.bytes().size() + imported.size());
  EXPECT_EQ(records[1].storedSize, LoadLE64(index.data() + 64 + 16));
}

TEST_F(ImportTest, SoundsLoopOnlyInBlocks34And35) {
  std::vector<Bytes> blocks(36);
  // Blocks 33 to 36 each hold a sound. All other blocks stay empty.
  for (int n : {33, 34, 35, 36}) blocks[std::size_t(n) - 1] = SoundBlock(Bytes{'O', 'g', 'g', 'S', 0, 1});
  WriteGame({blocks});
  const Bytes ogg = SampleOgg();
  const std::string path = File("new.ogg", ogg);
  for (int block : {33, 34, 35, 36}) {
    SCOPED_TRACE(block);
    OpenPackage();
    // Setting the block and calling `LoadCurrentBlock` directly is the path the batch worker
    // takes, and it skips the navigation commands.
    state().currentBlock = block;
    browser->LoadCurrentBlock();
    host.openFiles.push_back(path);
    browser->Import();
    EXPECT_EQ(host.dialogs.back().request.filter,
              "所有声音(*.ogg;*.wav)|*.ogg;*.wav|声音文件(*.ogg)|*.ogg|WAV声音(*.wav)|*.wav|所有文件(*.*)|*.*||");
    const auto leaf = Leaf(1).content();
    // A sound leaf is a 32-byte header followed by the Ogg data.
    ASSERT_EQ(leaf.size(), 32 + ogg.size());
    const bool loops = block == 34 || block == 35;
    // Byte 4 holds the Ogg length, byte 8 is zero, and byte 16 is 1 only for the looping blocks 34
    // and 35.
    EXPECT_EQ(LoadLE32(leaf.data() + 4), ogg.size());
    EXPECT_EQ(LoadLE32(leaf.data() + 8), 0u);
    EXPECT_EQ(LoadLE32(leaf.data() + 16), loops ? 1u : 0u);
    EXPECT_EQ(leaf[32], 'O');
    EXPECT_EQ(leaf[33], 'g' ^ 1);  // the first 256 bytes are scrambled
    // Byte 300 lies beyond the first 256, so it is stored unchanged.
    EXPECT_EQ(leaf[32 + 300], ogg[300]);
    EXPECT_TRUE(state().canSave);
  }
}

TEST_F(ImportTest, SoundFilesThatAreNoOggAreRefused) {
  WriteGame({{SoundBlock(Bytes{'O', 'g', 'g', 'S', 0, 1})}});
  OpenPackage();
  const Bytes before(Leaf(1).content().begin(), Leaf(1).content().end());
  // Five imports are queued in order. One is a WAV too short to read, one is two bytes, and one is
  // a path that was never written.
  host.openFiles.push_back(File("x.wav", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}));
  host.openFiles.push_back(File("short.ogg", Bytes{'O', 'g'}));
  host.openFiles.push_back((dir / "missing.ogg").string());
  // An Ogg stream of another codec, and a cut Vorbis stream.
  host.openFiles.push_back(File("opus.ogg", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 1, 8, 'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'}));
  Bytes cut = SampleOgg();
  cut.resize(100);
  host.openFiles.push_back(File("cut.ogg", cut));
  // Each call takes the next queued path. The messages must therefore appear in the same order as
  // the files.
  for (int i = 0; i < 5; ++i) browser->Import();
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"x.wav\n声音文件已损坏或不完整，无法读取！\n ",
                                                    "short.ogg\n不是 Ogg Vorbis 声音（文本文件）！\n ",
                                                    "文件读取失败！\n ", "opus.ogg\n不是 Ogg Vorbis 声音（Opus）！\n ",
                                                    "cut.ogg\nOgg Vorbis 声音已损坏或不完整，无法解码！\n "}));
  // After all five refusals the leaf is the same, byte for byte.
  EXPECT_EQ(Bytes(Leaf(1).content().begin(), Leaf(1).content().end()), before);
  EXPECT_FALSE(session->tree.root.modified);
}

TEST_F(ImportTest, ExportNamesGetTheirExtensionUnlessTheyHaveIt) {
  // Frame 1 is a 4 × 4 picture whose pixels start with 0x21, and frame 2 is a sound.
  WriteGame({{blk::Link({PlainSet({0x21}), SoundBlock(Bytes{'O', 'g', 'g', 'S', 4, 5, 6})})}});
  OpenPackage();
  // Names ending in .png, .tga or .dds write those formats (ExportWritesTheFormatOfTheName).
  const struct {
    std::string typed, written;
  } cases[] = {
      {"a.BMP", "a.BMP"},
      {"b.jpg", "b.jpg.bmp"},
      {"c", "c.bmp"},
      {"d.bmp.txt", "d.bmp.txt.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    host.saveFiles.push_back((dir / c.typed).string());
    browser->Export();
    EXPECT_TRUE(host.dialogs.back().save);
    const Bytes bmp = ReadBytes(dir / c.written);
    // The file is a 54-byte header followed by 4 × 4 pixels at 4 bytes each. Byte 18 holds the
    // width and byte 54 is the first pixel.
    ASSERT_EQ(bmp.size(), 54u + 64);
    EXPECT_EQ(LoadLE32(bmp.data() + 18), 4u);
    EXPECT_EQ(bmp[54], 0x21);
  }
  // A cancelled export writes nothing; export never changes the block.
  auto count = [&] { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()); };
  const auto before = count();
  browser->Export();
  EXPECT_EQ(count(), before);
  EXPECT_FALSE(session->tree.root.modified);

  browser->NextFrame();
  // For the sound, ".OGG" is kept as it is and ".mp3" gets ".ogg" added. The stored bytes are
  // written out unchanged.
  host.saveFiles.push_back((dir / "s.OGG").string());
  host.saveFiles.push_back((dir / "t.mp3").string());
  browser->Export();
  browser->Export();
  EXPECT_EQ(host.dialogs.back().request.filter, "声音文件(*.ogg)|*.ogg|WAV声音(*.wav)|*.wav|所有文件(*.*)|*.*||");
  EXPECT_EQ(ReadBytes(dir / "s.OGG"), (Bytes{'O', 'g', 'g', 'S', 4, 5, 6}));
  EXPECT_EQ(ReadBytes(dir / "t.mp3.ogg"), (Bytes{'O', 'g', 'g', 'S', 4, 5, 6}));
  EXPECT_TRUE(host.shown.empty());
  // A .wav name decodes the sound: these bytes are no Ogg Vorbis, which is told.
  host.saveFiles.push_back((dir / "t.wav").string());
  browser->Export();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kSoundNotDecodableText});
  EXPECT_FALSE(fs::exists(dir / "t.wav"));
}

TEST_F(ImportTest, ExportWritesTheFormatOfTheName) {
  WriteGame({{blk::Link({PlainSet({0x21}), SoundBlock(SampleOgg())})}});
  OpenPackage();
  const Bytes stored(Leaf(1).content().begin(), Leaf(1).content().end());
  // Format 1 keeps the shown pixels as the last 64 bytes of the leaf.
  const Bytes pixels(stored.end() - 64, stored.end());  // format 1: the pixels as shown
  for (const char* name : {"p.png", "p.TGA", "p.dds"}) {
    SCOPED_TRACE(name);
    host.saveFiles.push_back((dir / name).string());
    browser->Export();
    const Bytes file = ReadBytes(dir / name);
    const std::string ext = fs::path(name).extension().string();
    // The comparisons match the exact case of the names, so "p.TGA" only matches ".TGA".
    const PictureRead read = ext == ".png" ? DecodePng(file) : ext == ".TGA" ? DecodeTga(file) : DecodeDds(file);
    ASSERT_EQ(read.problem, PictureProblem::None);
    EXPECT_EQ(Bytes(read.picture.pixels.data(), read.picture.pixels.data() + 64), pixels);
  }
  // The PNG imported again leaves the texture as it was.
  host.openFiles.push_back((dir / "p.png").string());
  // Importing the exported PNG again has to reproduce the stored texture byte for byte.
  browser->Import();
  EXPECT_EQ(Bytes(Leaf(1).content().begin(), Leaf(1).content().end()), stored);

  browser->NextFrame();
  host.saveFiles.push_back((dir / "s.wav").string());
  browser->Export();
  // A .wav name decodes the stored Ogg. At least one frame must come out.
  const WavRead wav = ReadWav(ReadBytes(dir / "s.wav"));
  ASSERT_TRUE(wav.ok);
  EXPECT_GT(wav.sound.frames, 0u);
  EXPECT_TRUE(host.shown.empty()) << testing::PrintToString(host.Texts());
}

TEST_F(ImportTest, WavSoundsAreEncodedToOgg) {
  WriteGame({{SoundBlock(SampleOgg())}});
  OpenPackage();
  // A WAV of the decoded sound, as an editor saves it.
  const Buffer wav = DecodeVorbisToWav(SampleOgg());
  ASSERT_TRUE(wav);
  host.openFiles.push_back(File("edited.wav", Bytes(wav.data(), wav.data() + wav.size())));
  browser->Import();
  EXPECT_TRUE(host.shown.empty()) << testing::PrintToString(host.Texts());
  ASSERT_TRUE(session->tree.root.modified);
  const auto leaf = Leaf(1).content();
  // Gives the Ogg length the leaf holds, or nothing if the leaf cannot be read. `G1lToOgg` then
  // fills a buffer of that size.
  const auto n = SoundLeafOggLength(leaf);
  ASSERT_TRUE(n);
  Bytes ogg(*n);
  ASSERT_TRUE(G1lToOgg(leaf, ogg));
  const Buffer back = DecodeVorbisToWav(ogg);
  ASSERT_TRUE(back);
  const WavRead before = ReadWav(wav.span()), after = ReadWav(back.span());
  ASSERT_TRUE(before.ok && after.ok);
  // Rate, channel count and frame count must survive the round trip from WAV to stored Ogg and
  // back to WAV.
  EXPECT_EQ(after.sound.rate, before.sound.rate);
  EXPECT_EQ(after.sound.channels, before.sound.channels);
  EXPECT_EQ(after.sound.frames, before.sound.frames);

  // A WAV the reader refuses names the file.
  Bytes adpcm(wav.data(), wav.data() + wav.size());
  // Changes byte 20 of the header, and the reader then reports format 2.
  adpcm[20] = 2;
  host.openFiles.push_back(File("adpcm.wav", adpcm));
  browser->Import();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{
                              "adpcm.wav\n是格式2的wav声音，仅支持8、16、24位或浮点采样、1至8声道的wav声音！\n "});
}

TEST_F(ImportTest, ExportThatCannotBeWrittenIsTold) {
  WriteGame({{PlainSet({0x21})}});
  OpenPackage();
  // The folders in this path do not exist, so creating the file fails and the write-failed text is
  // shown.
  host.saveFiles.push_back((dir / "no" / "such" / "folder" / "a.bmp").string());
  browser->Export();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kFileWriteFailedText});
}

// ---- Forced portrait import ----------------------------------------------------

// 19999 blocks; the portrait blocks and 19997 hold 128 × 128 format-1 portraits.
class ForcedImportTest : public ImportTest {
 protected:
  void SetUp() override {
    std::vector<Bytes> blocks(19999);
    // Vector index n holds block n + 1. So the filled blocks are 18998, which has two textures,
    // 19997, 19998, and 19999, which links a portrait set to a sound.
    const Bytes portrait = Plain(7, 7, 0x11).bytes();
    blocks[18997] = blk::TextureSet({portrait, Plain(7, 7, 0x12).bytes()});
    blocks[19996] = blk::TextureSet({portrait});
    blocks[19997] = blk::TextureSet({portrait});
    blocks[19998] = blk::Link({blk::TextureSet({portrait}), SoundBlock(Bytes{'O', 'g', 'g', 'S'})});
    WriteGame({blocks});
    OpenPackage();
  }
  void GoTo(int block) {
    // The number is queued before the go-to dialog opens. The assertion stops the test if the jump
    // landed anywhere else.
    host.numbers.push_back(std::to_string(block));
    browser->GoToBlock();
    ASSERT_EQ(state().currentBlock, block);
  }
};

TEST_F(ForcedImportTest, EnabledOnlyOnPortraitBlocksWithFrames) {
  const struct {
    int block;
    bool enabled;
  } cases[] = {{1, false}, {18997, false}, {18998, true}, {18999, false}, {19997, false}, {19998, true},
               {19999, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    GoTo(c.block);
    EXPECT_EQ(browser->IsEnabled(Command::ForcedImport), c.enabled);
  }
  // Portrait block 18999 exists only as an empty record here, and 19999 without
  // frames does not count either.
  std::vector<Bytes> blocks(19999);
  blocks[0] = PlainSet({1});
  WriteGame({blocks});
  OpenPackage();
  GoTo(19999);
  EXPECT_FALSE(browser->IsEnabled(Command::ForcedImport));
}

TEST_F(ForcedImportTest, SmallerPictureResizesThePortrait) {
  GoTo(19999);
  host.openFiles.push_back(File("face.bmp", Picture(64, 64, 0x50)));
  ASSERT_TRUE(browser->Run(Command::ForcedImport));
  EXPECT_TRUE(host.shown.empty());
  const auto leaf = Leaf(1).content();
  // 64 × 64 pixels at 4 bytes each is 16384 bytes, plus the 8-byte header. The picture is stored
  // at its own size and not scaled to the old 128 × 128.
  ASSERT_EQ(leaf.size(), 8u + 16384);
  EXPECT_EQ(leaf[1], 1);
  EXPECT_EQ(leaf[2], 0x66);
  EXPECT_EQ(host.pictureWidth, 64u);
  EXPECT_EQ(host.status(), "图片大小:  64 X 64");
  EXPECT_EQ(FirstPixel(), 0x50);
  EXPECT_TRUE(state().canSave);
  EXPECT_TRUE(state().canRestore);
  // Without `logOut` no dump folder is made.
  EXPECT_FALSE(fs::exists(tool / "facetemp"));

  // Left and saved to its pack, it loads again at its new size.
  browser->PreviousBlock();
  browser->NextBlock();
  EXPECT_EQ(host.pictureWidth, 64u);
}

TEST_F(ForcedImportTest, LogOutWritesThePortraitDump) {
  session->settings.logOut = true;
  GoTo(18998);
  browser->NextFrame();
  host.openFiles.push_back(File("face.bmp", Picture(64, 64, 0x50)));
  browser->ForcedImport();
  // The dump path is built from the block number and the frame number padded to five digits.
  const fs::path dump = tool / "facetemp" / "18998" / "00002.data";
  const Bytes bytes = ReadBytes(dump);
  // 28 + 8 × 2 = 44 bytes, so the whole dump is 44 + 8 + 16384 = 16436 bytes.
  const std::size_t header = 28 + 8 * 2;  // the parent's header copy, stating two textures
  ASSERT_EQ(bytes.size(), header + 8 + 16384);
  EXPECT_EQ(LoadLE32(bytes.data()), 0x47315447u);
  // Byte 8 holds the dump's total size and byte 16 holds the texture count from the parent.
  EXPECT_EQ(LoadLE32(bytes.data() + 8), bytes.size());
  EXPECT_EQ(LoadLE32(bytes.data() + 16), 2u);
  const auto leaf = Leaf(2).content();
  EXPECT_TRUE(std::equal(leaf.begin(), leaf.end(), bytes.begin() + header));

  // Forced again: the dump is replaced.
  host.openFiles.push_back(File("face2.bmp", Picture(32, 32, 0x60)));
  browser->ForcedImport();
  // The 32 × 32 picture gives 44 + 8 + 4096 bytes. The file is overwritten, not added to.
  EXPECT_EQ(ReadBytes(dump).size(), header + 8 + 4096);
}

TEST_F(ForcedImportTest, ImportModeStoresACompressedPortraitUncompressed) {
  blk::Texture dxt1;
  // Only the size is set, to 128 × 128. The format is left at the `blk::Texture` default.
  dxt1.log2Width = dxt1.log2Height = 7;
  std::vector<Bytes> blocks(19999);
  blocks[19997] = blk::TextureSet({dxt1.bytes()});
  WriteGame({blocks});
  session->settings.importMode = true;
  OpenPackage();
  GoTo(19998);
  // 64 × 32 is accepted because both sides are powers of two, even though the picture is not
  // square.
  host.openFiles.push_back(File("face.bmp", Picture(64, 32, 0x70)));
  browser->ForcedImport();
  EXPECT_TRUE(host.shown.empty());
  const auto leaf = Leaf(1).content();
  // 8 + 64 × 32 × 4 = 8200 bytes, which means uncompressed pixels were stored.
  ASSERT_EQ(leaf.size(), 8u + 64 * 32 * 4);
  EXPECT_EQ(leaf[1], 1);
  EXPECT_EQ(leaf[2], 0x56);
  EXPECT_EQ(host.pictureWidth, 64u);
  EXPECT_EQ(host.pictureHeight, 32u);
}

TEST_F(ForcedImportTest, RefusalsLeaveThePortrait) {
  GoTo(19999);
  browser->NextFrame();  // the sound
  // On the sound frame the command refuses before any file dialog opens.
  browser->ForcedImport();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{"读取当前图片格式失败！"});
  EXPECT_EQ(host.dialogs.size(), 0u);

  host.Clear();
  browser->PreviousFrame();
  // 48 is not a power of two, so this picture is refused for its size. deep.bmp is refused by the
  // BMP reader for its bit depth.
  host.openFiles.push_back(File("odd.bmp", Picture(48, 64, 0x50)));
  host.openFiles.push_back(File("deep.bmp", Picture(4, 4, 0x50, 2)));
  browser->ForcedImport();
  browser->ForcedImport();
  // Nothing is left in the queue, so the dialog returns no file.
  browser->ForcedImport();  // cancelled
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{"图片宽高必须是2的整数次幂！\n ",
                                      "deep.bmp\n是2位色的bmp图片，仅支持1、4、8、16、24、32位色的bmp图片（未压缩、RLE或位域）！\n "}));
  // The length is still 8 + 128 × 128 × 4 = 65544 bytes.
  EXPECT_EQ(Leaf(1).length, 8u + 128 * 128 * 4);
  EXPECT_FALSE(session->tree.root.modified);
}

}  // namespace
}  // namespace qv::test
