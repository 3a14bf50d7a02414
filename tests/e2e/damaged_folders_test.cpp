// Damaged game folders, opened as a user opens them: through the browser
// controller (every block loaded, every frame shown) and through quorvel-cli.
// Each gives its message or refusal, the tool goes on working (a good file opens
// and shows afterwards, the program exits by itself), and not one byte of the
// game folder changes unless the user saves.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_builder.h"
#include "e2e_support.h"
#include "bmp_builder.h"
#include "presenter/browser.h"
#include "package/block_compression.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "package/store.h"
#include "package_builder.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "scripted_host.h"
#include "sound/sound_leaf.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
namespace blk = qv::test::block;

// ---- Blocks -------------------------------------------------------------------

// A texture set of one 4 × 4 32-bit texture whose first pixel byte is `seed`.
Bytes GoodSet(std::uint8_t seed) {
  blk::Texture t;
  t.format = 1;
  t.seed = seed;
  return blk::TextureSet({t.bytes()});
}

// The same in a big-endian package.
Bytes BigSet(std::uint8_t seed) {
  blk::Texture t;
  t.format = 1;
  t.seed = seed;
  return blk::TextureSet({t.bytes(true)}, true);
}

// A g1l container around a sound leaf of `n` pattern bytes (no real Ogg: it stays silent).
Bytes GoodSound(std::size_t n = 40) { return blk::SoundContainer(blk::SoundLeaf(n)); }

// Packs content as the tool packs a block, through the built codec plugin.
Bytes Packed(const Bytes& content, std::uint32_t kind) {
  ScriptedHost ui;
  Store store(ui, DefaultFileSystem(), BuiltToolFolder());
  BindCodecLibrary(store);
  const qv::Packed p = PackBlock(store, content, kind);
  EXPECT_TRUE(p.ok) << "packing kind " << kind;
  return Bytes(p.stored.begin(), p.stored.end());
}

Bytes Nested(Bytes inner, int levels) {
  for (int i = 0; i < levels; ++i) inner = blk::Link({inner});
  return inner;
}

// ---- Folders ------------------------------------------------------------------

// Writes DATA0.VLK … for a package of the given blocks in one data file.
std::vector<IndexEntry> Package(const fs::path& game, const std::vector<Bytes>& blocks) {
  return WritePackage(game, {blocks});
}

void Resize(const fs::path& file, std::size_t size) {
  Bytes b = ReadBytes(file);
  b.resize(size);
  WriteBytes(file, b);
}

struct Damage {
  std::string name;
  std::function<void(const fs::path& game)> write;  // writes the damaged folder
  std::string openName = "DATA0.VLK";               // the file the user picks
  std::string message;   // what the browser tells ("" when nothing is to be told)
  int goodBlock = 1;     // a block that still shows a picture (0: none)
  bool codec = true;     // the tool folder has the codec plugin
  std::string cliMessage = "-";  // what quorvel-cli says on stderr; "-": as `message`
  // A big-endian package: the run keeps reading packages that way (the byte order
  // is only ever raised within a run), so the good package opened after it is one.
  bool bigEndian = false;
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"IndexCutMidRecord",
       [](const fs::path& g) {
         Package(g, {GoodSet(1), GoodSet(2), GoodSet(3)});
         Resize(g / "DATA0.VLK", 32 + 2 * 32 + 13);
       },
       "DATA0.VLK", "", 2},
      {"IndexCutInItsHeader",
       [](const fs::path& g) {
         Package(g, {GoodSet(1)});
         Resize(g / "DATA0.VLK", 20);
       },
       "DATA0.VLK", kEmptyIndexText, 0},
      {"DataFileShorterThanItsRecords",
       [](const fs::path& g) {
         const auto e = Package(g, {GoodSet(1), GoodSet(2)});
         Resize(g / "DATA1.VLK", std::size_t(e[1].offset + 10));
       },
       "DATA0.VLK", kBlockReadFailedText, 1},
      {"RecordPastTheDataFilesEnd",
       [](const fs::path& g) {
         const auto e = Package(g, {GoodSet(1), GoodSet(2)});
         Resize(g / "DATA1.VLK", std::size_t(e[1].offset));
       },
       "DATA0.VLK", kBlockReadFailedText, 1},
      {"SecondDataFileMissing",
       [](const fs::path& g) {
         WritePackage(g, {{GoodSet(1)}, {GoodSet(2)}});
         fs::remove(g / "DATA2.VLK");
       },
       "DATA0.VLK", kBlockReadFailedText, 1},
      {"Zp1ChunksPastTheBlocksEnd",
       [](const fs::path& g) {
         Bytes zp1 = Packed(GoodSet(2), kZp1);
         zp1.resize(kZp1HeaderSize + 8);
         Package(g, {GoodSet(1), zp1});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"Zp1TooManyChunks",
       [](const fs::path& g) {
         Bytes zp1 = Packed(GoodSet(2), kZp1);
         blk::PutWord(zp1, 12, 600);
         Package(g, {GoodSet(1), zp1});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"Zp1ClaimsMoreThanItsChunksGive",
       [](const fs::path& g) {
         Bytes zp1 = Packed(GoodSet(2), kZp1);
         blk::PutWord(zp1, 4, blk::GetWord(zp1, 4) + 100);
         Package(g, {GoodSet(1), zp1});
       },
       "DATA0.VLK", "解压后大小与设定不一致！", 2},
      {"LwcPayloadCut",
       [](const fs::path& g) {
         Bytes lwc = Packed(GoodSet(2), kLwc);
         lwc.resize(lwc.size() - 3);
         Package(g, {GoodSet(1), lwc});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"LwcStreamDamaged",
       [](const fs::path& g) {
         Bytes lwc = Packed(GoodSet(2), kLwc);
         for (std::size_t i = kLwcHeaderSize + kLwcTableSize; i < lwc.size(); ++i) lwc[i] = 0xFF;
         Package(g, {GoodSet(1), lwc});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"LwcWithoutTheCodec",
       [](const fs::path& g) { Package(g, {GoodSet(1), Packed(GoodSet(2), kLwc)}); },
       "DATA0.VLK", "LWC解码库加载失败，无法读写LWC数据块！", 1, false, ""},
      {"TextureTableOutsideTheSet",
       [](const fs::path& g) {
         Bytes set = GoodSet(2);
         blk::PutWord(set, blk::SetTableAt(1), 0x7FFFFF00);
         Package(g, {GoodSet(1), set});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"TextureCountBeyondAnySet",
       [](const fs::path& g) {
         Bytes set = GoodSet(2);
         blk::PutWord(set, blk::kSetCountAt, 70000);
         Package(g, {GoodSet(1), set});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"TextureCutShort",
       [](const fs::path& g) {
         Bytes set = GoodSet(2);
         set.resize(set.size() - 20);
         Package(g, {GoodSet(1), set});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"LinkEntryPastTheEnd",
       [](const fs::path& g) {
         Bytes link = blk::Link({GoodSet(2)});
         blk::PutWord(link, 32 + 4, 0x10000);
         Package(g, {GoodSet(1), link});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"LinksNestedTooDeep",
       [](const fs::path& g) { Package(g, {GoodSet(1), Nested(GoodSet(2), 16)}); },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"DamagedChildBesideAGoodOne",
       [](const fs::path& g) {
         Bytes bad = GoodSet(3);
         blk::PutWord(bad, blk::kSetCountAt, 70000);
         Package(g, {blk::Link({GoodSet(2), bad})});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"OffsetPackEntryPastTheEnd",
       [](const fs::path& g) {
         Bytes pack = blk::OffsetPack({GoodSet(2), GoodSet(3)});
         blk::PutWord(pack, 4 + 8, 0x7FFFFFF0);
         Package(g, {GoodSet(1), pack});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"BigEndianPackageWithADamagedSet",
       [](const fs::path& g) {
         Bytes bad = BigSet(2);
         blk::PutWord(bad, blk::kSetCountAt, 70000);
         WritePackage(g, {{BigSet(1), bad}}, true);
       },
       "DATA0.VLK", kBlockDamagedText, 1, true, "-", true},
      {"G1lTotalBelowItsHeader",
       [](const fs::path& g) {
         Bytes g1l = GoodSound();
         blk::PutWord(g1l, blk::kG1lTotalAt, 10);
         Package(g, {GoodSet(1), g1l});
       },
       "DATA0.VLK", kBlockDamagedText, 1},
      {"SoundLeafClaimsMoreThanItHolds",
       [](const fs::path& g) {
         Bytes g1l = GoodSound();
         blk::PutWord(g1l, 28 + 4, 100000);
         Package(g, {GoodSet(1), g1l});
       },
       "DATA0.VLK", kSoundDataDamagedText, 1, true, ""},
      {"LooseFileCutShort",
       [](const fs::path& g) {
         Bytes zp1 = Packed(GoodSet(2), kZp1);
         zp1.resize(kZp1HeaderSize + 8);
         WriteBytes(g / "tiles.bin", zp1);
       },
       "tiles.bin", kBlockDamagedText, 0},
      {"LooseSoundCutShort",
       [](const fs::path& g) {
         Bytes g1l = GoodSound(400);
         g1l.resize(200);
         WriteBytes(g / "voice.g1l", g1l);
       },
       "voice.g1l", kBlockDamagedText, 0},
  };
  return damages;
}

class DamagedFolderTest : public ::testing::TestWithParam<Damage> {
 protected:
  DamagedFolderTest() : tool(dir / "tool"), game(dir / "game"), good(dir / "good") {
    fs::create_directories(tool / "Plugins");
    fs::create_directories(game);
    fs::create_directories(good / "le");
    fs::create_directories(good / "be");
    Package(good / "le", {GoodSet(0x61)});
    WritePackage(good / "be", {{BigSet(0x61)}}, true);
  }

  void Start(bool codec) {
    if (codec)
      test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kCodecLibraryName, tool / "Plugins" / kCodecLibraryName);
    session = std::make_unique<Session>(host, files, tool, &noGame);
    model = std::make_unique<PackageModel>(*session);
    browser = std::make_unique<Browser>(*model, host);
    browser->OnInitialUpdate();
  }

  void Open(const fs::path& path) {
    session->open.selectedName = path.filename().string();
    session->open.selectedPath = path;
    browser->OpenSelectedFile();
  }

  // Every block, and every frame of it, as a user pages through them.
  void VisitEverything() {
    for (int n = 1; n <= session->open.blockCount; ++n) {
      session->open.currentBlock = n;
      browser->LoadCurrentBlock();
      for (int f = 2; f <= session->open.frameCount; ++f) browser->NextFrame();
    }
  }

  std::size_t Told(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& s : host.shown) n += s.text == text;
    return n;
  }

  std::string AllTold() const {
    std::string all;
    for (const auto& s : host.shown) all += "[" + s.text + "] ";
    return all;
  }

  TempDir dir;
  fs::path tool, game, good;
  ScriptedHost host;
  FileSystem files;
  NoGame noGame;
  std::unique_ptr<Session> session;
  std::unique_ptr<PackageModel> model;
  std::unique_ptr<Browser> browser;
};

TEST_P(DamagedFolderTest, BrowserTellsGoesOnAndChangesNothing) {
  const Damage& d = GetParam();
  d.write(game);
  const Snapshot before = Take(game);
  Start(d.codec);

  Open(game / d.openName);
  VisitEverything();
  if (d.message.empty()) {
    EXPECT_TRUE(host.shown.empty()) << AllTold();
  } else {
    EXPECT_EQ(Told(d.message), 1u) << AllTold();
  }
  if (d.goodBlock) {
    session->open.currentBlock = d.goodBlock;
    browser->LoadCurrentBlock();
    EXPECT_EQ(host.view, ScriptedHost::View::Picture) << "block " << d.goodBlock;
  }
  EXPECT_FALSE(session->tree.root.modified);

  // The same run opens a good package afterwards and shows its picture.
  Open(good / (d.bigEndian ? "be" : "le") / "DATA0.VLK");
  EXPECT_EQ(host.view, ScriptedHost::View::Picture);
  ASSERT_FALSE(host.pixels.empty());
  EXPECT_EQ(host.pixels[0], 0x61);

  EXPECT_EQ(Take(game), before) << "the game folder changed";
  EXPECT_FALSE(fs::exists(tool / "temppacks" / d.openName) && !fs::is_empty(tool / "temppacks" / d.openName));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedFolderTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return info.param.name; });

// Writes every damaged folder to $QV_DAMAGED_CORPUS/<name>/ (with the name of the
// file to open in <name>/open.txt), for comparing whole command-line runs of two
// builds outside the tests. Skipped unless the variable is set.
TEST(DamagedFolderCorpus, WrittenOnRequest) {
  const char* target = std::getenv("QV_DAMAGED_CORPUS");
  if (!target || !*target) GTEST_SKIP() << "QV_DAMAGED_CORPUS is not set";
  for (const Damage& d : Damages()) {
    const fs::path folder = fs::path(target) / d.name;
    fs::remove_all(folder);
    fs::create_directories(folder / "game");
    d.write(folder / "game");
    WriteBytes(folder / "open.txt", Bytes(d.openName.begin(), d.openName.end()));
  }
}

// ---- Saving ---------------------------------------------------------------------

// A damaged block beside an edited one: Save changes the game files, and the damaged
// block's stored bytes come through the rewrite unchanged.
TEST(DamagedFolderSave, DamagedBlockKeepsItsBytesThroughASave) {
  TempDir dir;
  const fs::path tool = dir / "tool", game = dir / "game";
  fs::create_directories(tool / "Plugins");
  fs::create_directories(game);
  test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kCodecLibraryName, tool / "Plugins" / kCodecLibraryName);
  Bytes zp1 = Packed(GoodSet(2), kZp1);
  zp1.resize(kZp1HeaderSize + 8);
  Bytes set = GoodSet(3);
  blk::PutWord(set, blk::kSetCountAt, 70000);
  Package(game, {GoodSet(1), zp1, set});
  const Snapshot before = Take(game);

  ScriptedHost host;
  FileSystem files;
  NoGame noGame;
  Session session(host, files, tool, &noGame);
  PackageModel model(session);
  Browser browser(model, host);
  browser.OnInitialUpdate();
  session.open.selectedName = "DATA0.VLK";
  session.open.selectedPath = game / "DATA0.VLK";
  browser.OpenSelectedFile();
  for (int n = 3; n >= 1; --n) {
    session.open.currentBlock = n;
    browser.LoadCurrentBlock();
  }
  EXPECT_EQ(Take(game), before) << "changed before the user saved";

  Bytes px(4 * 4 * 4, 0x80);
  px[0] = 0xC4;
  WriteBytes(dir / "blue.bmp", MakeBmp({4, -4, 32}, px));
  host.openFiles.push_back((dir / "blue.bmp").string());
  browser.Import();
  ASSERT_EQ(host.pixels.at(0), 0xC4);
  host.Clear();
  browser.Save();
  EXPECT_TRUE(host.shown.empty()) << host.Texts().front();
  EXPECT_NE(Take(game), before) << "the save wrote nothing";

  // A fresh run reads the edit and finds the damaged blocks' bytes as they were.
  ScriptedHost ui;
  Store store(ui, files, tool);
  ReadPackageIndex(store, game / "DATA0.VLK");
  ASSERT_EQ(store.packageIndex.blockCount(), 3);
  for (int n : {2, 3}) {
    const IndexEntry& e = store.packageIndex.entries[std::size_t(n - 1)];
    const Bytes data = ReadBytes(DataFileName(store.packageIndex, *DataFileOfBlock(store.packageIndex, n)));
    ASSERT_LE(e.offset + e.storedSize, data.size());
    const Bytes stored(data.begin() + std::ptrdiff_t(e.offset), data.begin() + std::ptrdiff_t(e.offset + e.storedSize));
    EXPECT_EQ(stored, n == 2 ? zp1 : set) << "block " << n;
  }
  session.open.currentBlock = 1;
  browser.OpenSelectedFile();
  EXPECT_EQ(host.pixels.at(0), 0xC4);
}

// An edit in a block whose other part is damaged: the save writes the edit and the
// damaged part's bytes as they were.
TEST(DamagedFolderSave, DamagedPartOfAnEditedBlockKeepsItsBytes) {
  TempDir dir;
  const fs::path tool = dir / "tool", game = dir / "game";
  fs::create_directories(tool / "Plugins");
  fs::create_directories(game);
  Bytes bad = GoodSet(3);
  blk::PutWord(bad, blk::kSetCountAt, 70000);
  Package(game, {blk::Link({GoodSet(2), bad})});

  ScriptedHost host;
  FileSystem files;
  NoGame noGame;
  Session session(host, files, tool, &noGame);
  PackageModel model(session);
  Browser browser(model, host);
  browser.OnInitialUpdate();
  session.open.selectedName = "DATA0.VLK";
  session.open.selectedPath = game / "DATA0.VLK";
  browser.OpenSelectedFile();
  ASSERT_EQ(session.open.frameCount, 1);
  Bytes px(4 * 4 * 4, 0x80);
  px[0] = 0xC5;
  WriteBytes(dir / "blue.bmp", MakeBmp({4, -4, 32}, px));
  host.openFiles.push_back((dir / "blue.bmp").string());
  browser.Import();
  host.Clear();
  browser.Save();
  // The save opens the file again, which tells of the damaged part once more.
  for (const auto& text : host.Texts()) EXPECT_EQ(text, kBlockDamagedText);

  ScriptedHost ui;
  Store store(ui, files, tool);
  ReadPackageIndex(store, game / "DATA0.VLK");
  ASSERT_EQ(store.packageIndex.blockCount(), 1);
  const IndexEntry& e = store.packageIndex.entries[0];
  const Bytes data = ReadBytes(DataFileName(store.packageIndex, 0));
  ASSERT_LE(e.offset + e.storedSize, data.size());
  const Bytes link(data.begin() + std::ptrdiff_t(e.offset), data.begin() + std::ptrdiff_t(e.offset + e.storedSize));
  ASSERT_EQ(blk::GetWord(link, 4), 2u);
  const std::uint32_t at = blk::GetWord(link, 32 + 8), length = blk::GetWord(link, 32 + 12);
  ASSERT_LE(std::uint64_t(at) + length, link.size());
  EXPECT_EQ(Bytes(link.begin() + at, link.begin() + at + length), bad);
  // The edited texture: its set starts at the first entry; the pixels after the
  // set's header (28 + 8) and the texture's 8-byte header.
  const std::uint32_t first = blk::GetWord(link, 32);
  ASSERT_LT(std::uint64_t(first) + 28 + 8 + 8, link.size());
  EXPECT_EQ(link[first + 28 + 8 + 8], 0xC5);
}

// ---- Command line -----------------------------------------------------------------

class DamagedFolderCliTest : public DamagedFolderTest {
 protected:
  CliResult Cli(std::vector<std::string> args) { return RunCli(tool, dir.path(), std::move(args)); }
};

TEST_P(DamagedFolderCliTest, CommandLineTellsExitsAndChangesNothing) {
  if (!fs::exists(BuiltToolFolder() / (std::string("quorvel-cli") + test::kProgramSuffix))) GTEST_SKIP() << "quorvel-cli is not built";
  const Damage& d = GetParam();
  d.write(game);
  const Snapshot before = Take(game);
  // The command line links the plugins of its own folder into a tool folder without
  // them, so its codec is always there.
  const std::string expected = d.cliMessage == "-" ? d.message : d.cliMessage;
  const fs::path out = dir / "export";
  fs::create_directories(out);
  const std::string path = (game / d.openName).string();

  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", path, "--json"},
                                               std::vector<std::string>{"export", path, "--out", out.string()}}) {
    const CliResult r = Cli(args);
    ASSERT_TRUE(r.ran) << args[0] << ": did not end";
    EXPECT_FALSE(r.signalled) << args[0] << ": " << r.err;
    // 0 done, 1 done with messages, 65 refused: never a crash or an I/O failure.
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 65) << args[0] << " exit " << r.status << "\n" << r.err;
    if (!expected.empty()) {
      EXPECT_NE(r.err.find(expected), std::string::npos) << args[0] << ":\n" << r.err;
    }
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Take(game), before) << "the game folder changed";
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedFolderCliTest, ::testing::ValuesIn(Damages()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qv::test
