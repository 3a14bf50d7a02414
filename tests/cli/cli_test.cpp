// quorvel-cli run as a user runs it: from the tool folder, with a temporary
// --tool-folder; its exit statuses, its stderr lines and the files it writes.
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_builder.h"
#include "bmp_builder.h"
#include "built_tool.h"
#include "package/byte_order.h"
#include "package/package_commit.h"
#include "platform/files.h"
#include "package_builder.h"
#include "platform/spawn.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
namespace blk = qv::test::block;

using Result = CliResult;

// A 4 × 4 format-1 texture set whose pixels start with `seed`.
Bytes PlainSet(std::uint8_t seed) {
  blk::Texture t;
  t.format = 1;
  t.seed = seed;
  return blk::TextureSet({t.bytes()});
}

Bytes SolidBmp(std::uint8_t blue, std::uint32_t compression = 0) {
  std::vector<std::uint8_t> px(4 * 4 * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = blue, px[i + 3] = 255;
  BmpSpec spec{4, -4, 32, compression};
  return MakeBmp(spec, px);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::size_t FilesIn(const fs::path& folder, const std::string& extension) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().extension() == extension;
  return n;
}

class CliTest : public ::testing::Test {
 protected:
  CliTest() : tool(dir / "tool"), game(dir / "game"), files(dir / "files") {
    fs::create_directories(game);
    fs::create_directories(files);
  }

  // Starts quorvel-cli with `args` and --tool-folder `toolFolder` (none when empty),
  // stdout and stderr going to "<tag>.out" and "<tag>.err" in the test's folder.
  std::unique_ptr<ChildProcess> StartCli(std::vector<std::string> args, const fs::path& toolFolder,
                                         const std::string& tag) {
    if (!toolFolder.empty()) {
      args.push_back("--tool-folder");
      args.push_back(toolFolder.string());
    }
    return ChildProcess::Start(BuiltToolFolder() / (std::string("quorvel-cli") + kProgramSuffix), args, {},
                               dir / (tag + ".out"), dir / (tag + ".err"));
  }

  Result Finish(ChildProcess* child, const std::string& tag) {
    return FinishCli(child, dir / (tag + ".out"), dir / (tag + ".err"));
  }

  // quorvel-cli with `args` and --tool-folder; its status, stdout and stderr.
  Result Cli(std::vector<std::string> args, bool withToolFolder = true) {
    auto child = StartCli(std::move(args), withToolFolder ? tool : fs::path(), "std");
    return Finish(child.get(), "std");
  }

  // Three blocks of one 4 × 4 texture each (pixels 11, 12, 13).
  void WriteGame() { WritePackage(game, {{PlainSet(11), PlainSet(12), PlainSet(13)}}); }

  std::string Index() const { return (game / "DATA0.VLK").string(); }

  TempDir dir;
  fs::path tool, game, files;
};

TEST_F(CliTest, WrongUsageExitsWith64AndSaysHow) {
  WriteGame();
  const std::vector<std::vector<std::string>> cases = {
      {"nosuch"},
      {"info"},
      {"info", Index(), "extra"},
      {"info", Index(), "--bogus"},
      {"info", Index(), "--json=yes"},
      {"info", Index(), "--block", "0"},
      {"info", Index(), "--block", "4"},
      {"info", Index(), "--block", "x1"},
      {"info", Index(), "--jobs", "0"},
      {"export", Index()},
      {"export", Index(), "--out"},
      {"import", Index()},
      {"import", Index(), "--from", files.string(), "--pack-mode", "fast"},
      {"make-demo", (dir / "demo").string(), "--blocks", "0"},
      {"make-demo", (dir / "demo").string(), "--seed", "-1"},
  };
  for (const auto& args : cases) {
    const Result r = Cli(args);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(r.status, 64) << line << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << line;
  }
  EXPECT_EQ(Cli({}, false).status, 64);
  EXPECT_FALSE(fs::exists(dir / "demo" / "DATA0.VLK"));
}

TEST_F(CliTest, EveryCommandExplainsItself) {
  const Result all = Cli({"--help"}, false);
  EXPECT_EQ(all.status, 0);
  for (const char* command : {"info", "export", "import", "g1l-to-ogg", "ogg-to-g1l", "lw-encode", "lw-decode",
                              "ogg-to-wav", "make-demo", "pending"}) {
    EXPECT_NE(all.out.find(command), std::string::npos) << command;
    const Result r = Cli({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("用法：quorvel-cli ") + command, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--tool-folder"), std::string::npos) << command;
  }
}

TEST_F(CliTest, MissingInputsExitWith66AndTheBoxTextOnOneLine) {
  WriteGame();
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the first stderr line
  } cases[] = {
      {{"info", (game / "none.VLK").string()}, "找不到文件：" + (game / "none.VLK").string()},
      {{"export", Index(), "--out", (dir / "none").string()}, "该路径文件夹不存在，请手动创建！"},
      {{"import", Index(), "--from", (dir / "none").string()}, "非法路径！"},
      {{"g1l-to-ogg", (dir / "none").string(), files.string()}, "指定源目录无效！"},
      {{"ogg-to-g1l", files.string(), (dir / "none").string()}, "操作取消！"},
      {{"ogg-to-wav", (dir / "none.ogg").string(), (dir / "x.wav").string()}, "找不到文件：" + (dir / "none.ogg").string()},
  };
  for (const auto& c : cases) {
    const Result r = Cli(c.args);
    EXPECT_EQ(r.status, 66) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line) << c.args[0];
  }
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

TEST_F(CliTest, RefusedInputsExitNonZeroAndWriteNothing) {
  // An index without a block.
  WriteBytes(game / "DATA0.VLK", IndexImage({}));
  Result r = Cli({"info", Index()});
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("索引文件中没有数据块！"), std::string::npos) << r.err;

  // Not a sound: nothing is decoded, no file appears.
  WriteText(files / "a.ogg", "RIFF....WAVEfmt not an ogg stream");
  r = Cli({"ogg-to-wav", (files / "a.ogg").string(), (dir / "a.wav").string()});
  EXPECT_EQ(r.status, 65);
  EXPECT_FALSE(fs::exists(dir / "a.wav"));

  // The codec library's own status codes, and no output left behind.
  WriteText(files / "plain.txt", "not a container");
  r = Cli({"lw-decode", (files / "plain.txt").string(), (dir / "out.bin").string()});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("状态 3"), std::string::npos);
  r = Cli({"lw-encode", (files / "none.txt").string(), (dir / "out.bin").string()});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

TEST_F(CliTest, LwEncodeAndDecodeRoundTrip) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "block " + std::to_string(i % 37) + " frame\n";
  WriteText(files / "plain.txt", text);
  const fs::path packed = dir / "packed.lwc", back = dir / "back.txt";
  Result r = Cli({"lw-encode", (files / "plain.txt").string(), packed.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes container = ReadBytes(packed);
  ASSERT_GE(container.size(), 268u);
  EXPECT_EQ(LoadLE32(container.data() + 4), text.size());
  EXPECT_LT(container.size(), text.size());
  r = Cli({"lw-decode", packed.string(), back.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(back), text);
}

TEST_F(CliTest, FolderConversionsRoundTripWithTheLoopFlag) {
  const fs::path oggs = dir / "oggs", g1ls = dir / "g1ls", again = dir / "again";
  for (const auto& f : {oggs, g1ls, again}) fs::create_directories(f);
  const Bytes ogg = blk::Pattern(1000, 0x4F);
  WriteBytes(oggs / "music.ogg", ogg);
  Result r = Cli({"ogg-to-g1l", oggs.string(), g1ls.string(), "--loop"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "目录下所有ogg文件转换完成！\n");
  const Bytes g1l = ReadBytes(g1ls / "music.g1l");
  ASSERT_EQ(g1l.size(), 1060u);
  EXPECT_EQ(LoadLE32(g1l.data() + 8), 1060u);
  EXPECT_EQ(LoadLE32(g1l.data() + 28 + 16), 1u);  // loops
  r = Cli({"g1l-to-ogg", g1ls.string(), again.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(again / "music.ogg"), ogg);
}

TEST_F(CliTest, ImportSavesTheEditLogsItAndTheExportShowsIt) {
  WriteGame();
  fs::create_directories(tool);
  WriteText(tool / "Quorvel.ini", "[TOOLSET]\nLOGOUT=1\n");
  WriteBytes(files / "00000002_00001.bmp", SolidBmp(0xE2));
  Result r = Cli({"import", Index(), "--from", files.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string log = ReadText(tool / "Velkdatachange.log");
  std::erase(log, '\r');
  EXPECT_EQ(log, "[DATA0.VLK]\n2=1\n[FILES]\n00000002_00001=00000002_00001.bmp\n");
  EXPECT_FALSE(fs::exists(tool / "temppacks" / "DATA0.VLK" / "00000001.sbd"));

  const fs::path out = dir / "out";
  fs::create_directories(out);
  r = Cli({"export", Index(), "--out", out.string(), "--first", "2", "--last", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(out, ".bmp"), 2u);
  EXPECT_EQ(ReadBytes(out / "00000002_00001.bmp").at(54), 0xE2);
  EXPECT_EQ(ReadBytes(out / "00000003_00001.bmp").at(54), 13);

  // A refused picture: its box on stderr, the job goes on, the status says so.
  WriteBytes(files / "00000002_00001.bmp", SolidBmp(0xE3, 3));
  WriteBytes(files / "00000003_00001.bmp", SolidBmp(0xE4));
  r = Cli({"import", Index(), "--from", files.string(), "--pack-mode", "full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "00000002_00001.bmp: 文件已损坏或不完整，无法读取！\n");
  r = Cli({"export", Index(), "--out", out.string(), "--first", "2", "--last", "3"});
  EXPECT_EQ(ReadBytes(out / "00000002_00001.bmp").at(54), 0xE2);
  EXPECT_EQ(ReadBytes(out / "00000003_00001.bmp").at(54), 0xE4);
}

// The listing reads and parses blocks ahead on other threads; what it prints, and
// every box in its place between the blocks, must not depend on how many. Block 1
// is damaged (told once, when the file opens), block 3 comes short of its stated
// size, block 4 is damaged, block 6 lies past its file's end, block 8 is a sound
// that states more than it holds (told as browsing it tells it), block 2 has a
// temporary pack.
TEST_F(CliTest, InfoListsTheSameOnAnyNumberOfThreads) {
  std::vector<Bytes> blocks = {Zp1Of(PlainSet(10), 0, 509), PlainSet(11), Zp1Of(PlainSet(12), 8),
                               Zp1Of(PlainSet(13), 0, 509)};
  for (std::uint8_t seed = 14; seed < 70; ++seed) blocks.push_back(PlainSet(seed));
  Bytes liar = blk::SoundLeaf(10);
  Put32(liar, 4, 1000);  // states more Ogg bytes than it holds
  blocks[7] = liar;
  auto records = WritePackage(game, {blocks});
  records[5].offset = std::uint64_t(1) << 30;
  WriteBytes(game / "DATA0.VLK", IndexImage(records));
  WriteBytes(tool / "temppacks" / "DATA0.VLK" / "00000001.sbd", PlainSet(99));

  const Result one = Cli({"info", Index(), "--json", "--jobs", "1"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(Count(one.out, "{\"block\": "), blocks.size());
  EXPECT_EQ(one.err,
            "数据块已损坏，无法解析！\n"   // block 1, at opening
            "解压后大小与设定不一致！\n"   // block 3
            "数据块已损坏，无法解析！\n"   // block 4
            "数据块读取失败！\n"         // block 6
            "声音数据不完整，无法读取！\n");  // block 8
  for (const char* jobs : {"2", "5", "16"}) {
    const Result several = Cli({"info", Index(), "--json", "--jobs", jobs});
    EXPECT_EQ(several.status, one.status) << jobs;
    EXPECT_EQ(several.out, one.out) << jobs;
    EXPECT_EQ(several.err, one.err) << jobs;
  }
  const Result byDefault = Cli({"info", Index(), "--json"});
  EXPECT_EQ(byDefault.out, one.out);
  EXPECT_EQ(byDefault.err, one.err);
}

// Another Save of the same game holds it: the import waits a short while, then
// saves nothing, keeps its pack and exits 75; once the game is free it saves.
TEST_F(CliTest, ImportRefusesWhileAnotherSaveHoldsTheGame) {
  WriteGame();
  WriteBytes(files / "00000002_00001.bmp", SolidBmp(0xE2));
  const Bytes index = ReadBytes(game / "DATA0.VLK"), data = ReadBytes(game / "DATA1.VLK");
  FileSystem other;
  const int lock = other.LockFolder(game, std::chrono::milliseconds(0));
  ASSERT_GE(lock, 0);
  Result r = Cli({"import", Index(), "--from", files.string()});
  other.Unlock(lock);
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_NE(r.err.find(kSaveBusyText), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(tool / "temppacks" / "DATA0.VLK" / "00000001.sbd"));
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data);

  fs::remove(files / "00000002_00001.bmp");
  r = Cli({"import", Index(), "--from", files.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  ASSERT_EQ(Cli({"export", Index(), "--out", out.string(), "--first", "2", "--last", "2"}).status, 0);
  EXPECT_EQ(ReadBytes(out / "00000002_00001.bmp").at(54), 0xE2);
}

// Two imports into one game at once, from two tool folders: each one either saves
// its edit or is refused with its pack kept; no block is ever lost or unreadable.
TEST_F(CliTest, TwoImportsIntoOneGameAtOnceKeepBothEdits) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(game);
    fs::create_directories(game);
    WriteGame();
    struct Run {
      int block = 0;
      std::uint8_t blue = 0;
      fs::path tool{}, from{};
      std::unique_ptr<ChildProcess> child{};
    };
    Run runs[2] = {{2, std::uint8_t(0xA0 + round)}, {3, std::uint8_t(0xC0 + round)}};
    for (Run& run : runs) {
      const std::string name = "import" + std::to_string(run.block);
      run.tool = dir / (name + "-tool");
      run.from = dir / (name + "-files");
      fs::remove_all(run.tool);
      fs::create_directories(run.from);
      char file[32];
      std::snprintf(file, sizeof file, "%.8d_00001.bmp", run.block);
      WriteBytes(run.from / file, SolidBmp(run.blue));
    }
    const char* mode = round % 2 ? "full" : "append";
    for (Run& run : runs)
      run.child = StartCli({"import", Index(), "--from", run.from.string(), "--pack-mode", mode}, run.tool,
                           "import" + std::to_string(run.block));
    const fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::map<int, std::uint8_t> want = {{1, 11}, {2, 12}, {3, 13}};
    for (Run& run : runs) {
      const Result r = Finish(run.child.get(), "import" + std::to_string(run.block));
      char pack[32];
      std::snprintf(pack, sizeof pack, "%.8d.sbd", run.block - 1);
      // A save is known by its closing line: status 1 comes with it when a note
      // (another test's stand-in for the game running) was shown on the way. A
      // refusal keeps the pack: 75 while the other save held the game, 74 when the
      // pack folder's record no longer matches the index the other save rewrote.
      // When the other save replaced the index while this one read its block, what
      // it read may not be the block: 75, and its pack is gone.
      if (r.out.find("已保存到游戏文件") != std::string::npos) {
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
        want[run.block] = run.blue;
        EXPECT_FALSE(fs::exists(run.tool / "temppacks" / "DATA0.VLK" / pack));
      } else if (r.out.find("已被另一个保存改动") != std::string::npos) {
        EXPECT_EQ(r.status, 75) << r.err;
        EXPECT_FALSE(fs::exists(run.tool / "temppacks" / "DATA0.VLK" / pack));
      } else {
        EXPECT_TRUE(r.status == 75 || r.status == 74) << r.status << r.err;
        EXPECT_TRUE(fs::exists(run.tool / "temppacks" / "DATA0.VLK" / pack));
      }
    }
    const Result r = Cli({"export", Index(), "--out", out.string()});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    for (const auto& [block, blue] : want) {
      char file[32];
      std::snprintf(file, sizeof file, "%.8d_00001.bmp", block);
      EXPECT_EQ(ReadBytes(out / file).at(54), blue) << "block " << block;
    }
  }
}

// A game folder of links whose index has two records on the same bytes: both
// strategies write the real files, the links stay, the alias reads as before.
TEST_F(CliTest, ImportIntoAFolderOfLinksKeepsSharedRecords) {
  const fs::path real = dir / "real";
  fs::create_directories(real);
  auto records = WritePackage(real, {{PlainSet(11), PlainSet(12), PlainSet(13)}});
  records[2] = records[1];  // block 3 on block 2's bytes
  WriteBytes(real / "DATA0.VLK", IndexImage(records));
  for (const char* name : {"DATA0.VLK", "DATA1.VLK"}) fs::create_symlink(real / name, game / name);
  std::uint8_t blue = 0xE1;
  for (const char* mode : {"append", "full"}) {
    SCOPED_TRACE(mode);
    WriteBytes(files / "00000001_00001.bmp", SolidBmp(blue));
    const Result r = Cli({"import", Index(), "--from", files.string(), "--pack-mode", mode});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"DATA0.VLK", "DATA1.VLK"}) EXPECT_TRUE(fs::is_symlink(game / name)) << name;
    const fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_EQ(Cli({"export", Index(), "--out", out.string()}).status, 0);
    EXPECT_EQ(ReadBytes(out / "00000001_00001.bmp").at(54), blue);
    EXPECT_EQ(ReadBytes(out / "00000002_00001.bmp").at(54), 12);
    EXPECT_EQ(ReadBytes(out / "00000003_00001.bmp").at(54), 12);
    ++blue;
  }
}

// A data file cut short under block 3: the import saves nothing, names the file
// and the bytes missing, and keeps its pack.
// A copy of the game with lower-case names ("DATA0.vlk", "data1.vlk") opens as a
// package whose blocks read and save into those files; the game folder opens its
// index; a data file the index needs and the folder lacks is named.
TEST_F(CliTest, GameFilesAreFoundInAnyCaseAndAFolderOpensItsIndex) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in case are one file on Windows";
#endif
  WritePackage(game, {{PlainSet(11), PlainSet(12)}, {PlainSet(13)}});
  fs::rename(game / "DATA0.VLK", game / "DATA0.vlk");
  fs::rename(game / "DATA1.VLK", game / "data1.vlk");
  const std::string lower = (game / "DATA0.vlk").string();
  for (const std::string& path : {lower, game.string()}) {
    const Result r = Cli({"info", path});
    EXPECT_EQ(r.status, 0) << path << "\n" << r.err;
    EXPECT_NE(r.out.find("data1.vlk"), std::string::npos) << r.out;
  }
  WriteBytes(files / "00000002_00001.bmp", SolidBmp(0xE1));
  const Bytes data2 = ReadBytes(game / "DATA2.VLK");
  const Result saved = Cli({"import", lower, "--from", files.string()});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_FALSE(fs::exists(game / "DATA1.VLK")) << "the Save wrote into data1.vlk";
  EXPECT_EQ(ReadBytes(game / "DATA2.VLK"), data2);

  fs::remove(game / "data1.vlk");
  const Result missing = Cli({"info", lower});
  EXPECT_NE(missing.err.find((game / "DATA1.VLK").string()), std::string::npos) << missing.err;
  EXPECT_EQ(Cli({"info", dir.path().string()}).status, 66);
}

TEST_F(CliTest, ImportIntoACutDataFileSavesNothing) {
  const auto records = WritePackage(game, {{PlainSet(11), PlainSet(12), PlainSet(13)}});
  fs::resize_file(game / "DATA1.VLK", records[2].offset + records[2].storedSize - 10);
  const Bytes data = ReadBytes(game / "DATA1.VLK"), index = ReadBytes(game / "DATA0.VLK");
  WriteBytes(files / "00000001_00001.bmp", SolidBmp(0xE1));
  const Result r = Cli({"import", Index(), "--from", files.string()});
  EXPECT_EQ(r.status, 74);
  EXPECT_NE(r.err.find("DATA1.VLK"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" 10 "), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data);
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_TRUE(fs::exists(tool / "temppacks" / "DATA0.VLK" / "00000000.sbd"));
}

TEST_F(CliTest, ExportFormatAndImportQualityOptions) {
  WriteGame();
  const fs::path out = dir / "out";
  fs::create_directories(out);
  Result r = Cli({"export", Index(), "--out", out.string(), "--first", "2", "--last", "3", "--format", "png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(out, ".png"), 2u);
  EXPECT_EQ(FilesIn(out, ".bmp"), 0u);
  // The PNG files come back in as they went out.
  r = Cli({"import", Index(), "--from", out.string(), "--quality", "0.3"});
  EXPECT_EQ(r.status, 0) << r.err;

  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"export", Index(), "--out", out.string(), "--format", "jpg"}, "图片的 --format 只能是 bmp、png、tga 或 dds\n"},
      {{"export", Index(), "--out", out.string(), "--sounds", "--format", "png"}, "声音的 --format 只能是 ogg 或 wav\n"},
      {{"import", Index(), "--from", out.string(), "--quality", "2"}, "--quality 须是 -0.1 至 1 之间的数\n"},
      {{"import", Index(), "--from", out.string(), "--quality", "x"}, "--quality 须是 -0.1 至 1 之间的数\n"},
  };
  for (const auto& c : cases) {
    r = Cli(c.args);
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, ADemoFolderIsDescribedAndEveryFrameExports) {
  const fs::path demo = dir / "demo";
  Result r = Cli({"make-demo", demo.string(), "--blocks", "60", "--seed", "7"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = Cli({"info", (demo / "DATA0.VLK").string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& json = r.out;
  EXPECT_EQ(json.rfind("{", 0), 0u);
  EXPECT_NE(json.find("\"big_endian\": false"), std::string::npos);
  EXPECT_NE(json.find("\"block_count\": 60"), std::string::npos);
  EXPECT_EQ(Count(json, "{\"block\": "), 60u);
  EXPECT_NE(json.find("{\"block\": 7, \"root_kind\": \"empty\""), std::string::npos);
  EXPECT_NE(json.find("\"packing\": 1"), std::string::npos);  // LWC blocks read through the linked plugin
  EXPECT_NE(json.find("\"loop\": true"), std::string::npos);
  EXPECT_EQ(Count(json, "\"damaged\": true"), 0u);
  const std::size_t textures = Count(json, "\"kind\": \"texture\"");
  const std::size_t sounds = Count(json, "\"kind\": \"sound\"");
  ASSERT_GT(textures, 0u);
  ASSERT_GT(sounds, 0u);

  r = Cli({"info", (demo / "DATA0.VLK").string(), "--block", "34", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.out, "{\"block\": "), 1u);
  EXPECT_NE(r.out.find("\"kind\": \"sound\", \"ogg_length\": "), std::string::npos);

  // Every frame decodes: the whole export runs without a single box.
  const fs::path pictures = dir / "pictures", sound = dir / "sounds";
  fs::create_directories(pictures);
  fs::create_directories(sound);
  r = Cli({"export", (demo / "DATA0.VLK").string(), "--out", pictures.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(FilesIn(pictures, ".bmp"), textures);
  r = Cli({"export", (demo / "DATA0.VLK").string(), "--out", sound.string(), "--sounds", "--first", "1",
           "--last", "60"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(sound, ".ogg"), sounds);
  const Bytes ogg = ReadBytes(sound / "00000034_00001.ogg");
  ASSERT_GE(ogg.size(), 4u);
  EXPECT_EQ(std::string(ogg.begin(), ogg.begin() + 4), "OggS");

  // The playback decoding of that sound.
  r = Cli({"ogg-to-wav", (sound / "00000034_00001.ogg").string(), (dir / "music.wav").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes wav = ReadBytes(dir / "music.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

// Chinese as the command line writes it: ideographs, CJK punctuation, full-width forms.
bool HasChinese(const std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xF0) != 0xE0) continue;
    const unsigned c = (b & 0x0Fu) << 12 | (unsigned(text[i + 1]) & 0x3Fu) << 6 | (unsigned(text[i + 2]) & 0x3Fu);
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  }
  return false;
}

TEST_F(CliTest, WithLangEnNothingIsWrittenInChinese) {
  const fs::path demo = dir / "demo", out = dir / "out", bad = dir / "bad";
  fs::create_directories(out);
  fs::create_directories(bad);
  // A picture the import refuses (not a picture file) and one for a frame the block lacks.
  WriteBytes(bad / "00000001_00001.bmp", Bytes(100, 0x41));
  WriteBytes(bad / "00000001_00099.bmp", SolidBmp(7));
  const std::string index = (demo / "DATA0.VLK").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // in stdout or stderr
  } cases[] = {
      {{"--lang", "en", "make-demo", demo.string(), "--blocks", "60"}, 0, "Demo game folder made: "},
      {{"--lang", "en", "--help"}, 0, "Help on each command: quorvel-cli COMMAND --help"},
      {{"--lang=en", "import", "--help"}, 0, "Usage: quorvel-cli import PATH --from DIR"},
      {{"--lang", "en", "info", index}, 0, "Package: 60 blocks, "},
      {{"info", index, "--block", "34", "--lang", "en"}, 0, "Block 34/60  root: "},
      {{"--lang", "en", "info", index, "--block", "99"}, 64, "Block number out of range: 99 (of 60)"},
      {{"--lang", "en", "export", index, "--out", out.string(), "--last", "40"}, 0, "Exported "},
      {{"--lang", "en", "export", index, "--out", (dir / "none").string()}, 66, "The folder does not exist"},
      {{"--lang", "en", "import", index, "--from", bad.string()}, 1, "Imported 0 frames, 0 blocks changed"},
      {{"--lang", "en", "status", index}, 0, "No original data has been kept for this game."},
      {{"--lang", "en", "info", index, "--bogus"}, 64, "Unknown option: --bogus"},
      {{"--lang", "fr", "info", index}, 64, "--lang 只能是 zh 或 en"},
  };
  for (const auto& c : cases) {
    const Result r = Cli(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << line << "\n" << r.out << r.err;
    if (c.args[1] != "fr") {
      EXPECT_FALSE(HasChinese(r.out + r.err)) << line << "\n" << r.out << r.err;
    }
  }
  // The refused import names its causes in English.
  const Result refused = Cli({"--lang", "en", "import", index, "--from", bad.string()});
  EXPECT_NE(refused.err.find("00000001_00001.bmp: "), std::string::npos) << refused.err;

  // Without --lang the user's locale decides; Chinese stays the default.
  const char* old = std::getenv("LC_ALL");
  const std::string kept = old ? old : "";
  auto setLocale = [](const std::string& value) {
#ifdef _WIN32
    _putenv_s("LC_ALL", value.c_str());
#else
    setenv("LC_ALL", value.c_str(), 1);
#endif
  };
  setLocale("en_US.UTF-8");
  const Result english = Cli({"info", index});
  setLocale("zh_CN.UTF-8");
  const Result chinese = Cli({"info", index});
  setLocale(kept);
  EXPECT_EQ(english.out.rfind("File: ", 0), 0u) << english.out;
  EXPECT_EQ(chinese.out.rfind("文件：", 0), 0u) << chinese.out;
}

// The game folder's files: their bytes and modification times.
std::map<std::string, std::pair<Bytes, fs::file_time_type>> BytesAndTimes(const fs::path& folder) {
  std::map<std::string, std::pair<Bytes, fs::file_time_type>> out;
  for (const auto& entry : fs::directory_iterator(folder))
    out[entry.path().filename().string()] = {ReadBytes(entry.path()), fs::last_write_time(entry.path())};
  return out;
}

TEST_F(CliTest, ANamedPipeIsRefusedByNameAndTheImportFinishes) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in folders on Windows";
#else
  WriteGame();
  ASSERT_EQ(::mkfifo((files / "00000001_00001.bmp").c_str(), 0600), 0);
  WriteBytes(files / "00000002_00001.bmp", SolidBmp(0xE5));
  Result r = Cli({"import", Index(), "--from", files.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "00000001_00001.bmp: 文件读取失败！\n");
  EXPECT_EQ(r.out, "导入 1 帧，1 个数据块已修改，已保存到游戏文件\n");
  const fs::path out = dir / "out";
  fs::create_directories(out);
  r = Cli({"export", Index(), "--out", out.string(), "--first", "1", "--last", "2"});
  EXPECT_EQ(ReadBytes(out / "00000001_00001.bmp").at(54), 11);
  EXPECT_EQ(ReadBytes(out / "00000002_00001.bmp").at(54), 0xE5);
#endif
}

TEST_F(CliTest, AnImportWithNothingToDoWritesNothingAndSaysSoInOneLine) {
  WriteGame();
  WriteBytes(files / "readme.txt", Bytes{'x'});
  WriteBytes(files / "00000009_00001.bmp", SolidBmp(0xE6));  // beyond the last block
  const auto before = BytesAndTimes(game);
  Result r = Cli({"import", Index(), "--from", files.string()});
  // The file no frame takes is named with why, and the status says so.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "00000009_00001.bmp: 没有数据块 9（共 3 个数据块）\n");
  EXPECT_EQ(r.out, "导入 0 帧，0 个数据块已修改，没有要保存的修改，未写入游戏文件\n");
  EXPECT_TRUE(BytesAndTimes(game) == before);
}

TEST_F(CliTest, ManyProblemsEndInASummaryByCause) {
  std::vector<Bytes> blocks;
  for (int n = 1; n <= 14; ++n) blocks.push_back(PlainSet(std::uint8_t(n)));
  WritePackage(game, {blocks});
  char name[32];
  for (int n = 1; n <= 13; ++n) {
    std::snprintf(name, sizeof name, "%.8d_00001.bmp", n);
    WriteBytes(files / name, Bytes{'B', 'M', 0, 0});  // cut short: refused
  }
  WriteBytes(files / "00000014_00001.bmp", Bytes{'P', 'K'});
  Result r = Cli({"import", Index(), "--from", files.string()});
  EXPECT_EQ(r.status, 1);
  std::string expected;
  for (int n = 1; n <= 10; ++n) {
    std::snprintf(name, sizeof name, "%.8d_00001.bmp", n);
    expected += std::string(name) + ": 文件读取失败！\n";
  }
  expected += "00000014_00001.bmp: 目前只支持bmp格式图片的导入，请重新选择图片！\n";
  expected += "问题汇总（每种只列出前 10 条）：\n";
  expected += "  13 次：文件读取失败！\n";
  expected += "  1 次：目前只支持bmp格式图片的导入，请重新选择图片！\n";
  EXPECT_EQ(r.err, expected);
}

// Block numbers that name no block of the 3-block file, refused before anything is
// exported, with the argument and the file's blocks; each exported all or part of
// a range before (blocks 1-3, the last block, block 5 alone clamped, nothing).
TEST_F(CliTest, ExportRefusesBlockNumbersOutsideTheFileByTheArgument) {
  WriteGame();
  const fs::path out = dir / "out";
  fs::create_directories(out);
  struct Case {
    std::vector<std::string> range;
    std::string line;
  } cases[] = {
      {{"--first", "abc", "--last", "3"}, "--first abc: 不是数据块编号（1-3）"},
      {{"--first", "-3"}, "--first -3: 不是数据块编号（1-3）"},
      {{"--first", "5", "--last", "2"}, "--first 5: 不是数据块编号（1-3）"},
      {{"--first", "3", "--last", "2"}, "--first 3 --last 2: 起始数据块在结束数据块之后（1-3）"},
      {{"--first", "99999"}, "--first 99999: 不是数据块编号（1-3）"},
      {{"--first", "99999999999"}, "--first 99999999999: 不是数据块编号（1-3）"},
      {{"--first", "0"}, "--first 0: 不是数据块编号（1-3）"},
      {{"--first", ""}, "--first : 不是数据块编号（1-3）"},
      {{"--first", " 2"}, "--first  2: 不是数据块编号（1-3）"},
      {{"--last", "4"}, "--last 4: 不是数据块编号（1-3）"},
      {{"--last", "2x"}, "--last 2x: 不是数据块编号（1-3）"},
      {{"--last", "+2"}, "--last +2: 不是数据块编号（1-3）"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", Index(), "--out", out.string()};
    args.insert(args.end(), c.range.begin(), c.range.end());
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 64) << c.line;
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FilesIn(out, ".bmp"), 0u) << c.line;
  }
  // In English too; a missing folder is told first, as the dialog does.
  Result r = Cli({"--lang", "en", "export", Index(), "--out", out.string(), "--first", "3", "--last", "1"});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, "--first 3 --last 1: the first block comes after the last (1-3)\n");
  r = Cli({"--lang", "en", "export", Index(), "--out", out.string(), "--last", "x"});
  EXPECT_EQ(r.err, "--last x: not a block number (1-3)\n");
  r = Cli({"export", Index(), "--out", (dir / "none").string(), "--first", "x"});
  EXPECT_EQ(r.status, 66);
  EXPECT_EQ(r.err, "该路径文件夹不存在，请手动创建！\n");
  // The whole file and a single block still export.
  r = Cli({"export", Index(), "--out", out.string(), "--first", "3", "--last", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(out, ".bmp"), 1u);
  r = Cli({"export", Index(), "--out", out.string(), "--first", "01"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "导出 3 个图片文件（数据块 1-3）到 " + out.string() + "\n");
}

// Texts that name their file on a first line of their own: the name once, at the
// start of the line; the summary counts them as one cause.
TEST_F(CliTest, AFileIsNamedOnceAndItsProblemsAreOneCause) {
  std::vector<Bytes> blocks;
  for (int n = 1; n <= 12; ++n) blocks.push_back(PlainSet(std::uint8_t(n)));
  WritePackage(game, {blocks});
  char name[32];
  for (int n = 1; n <= 12; ++n) {
    std::snprintf(name, sizeof name, "%.8d_00001.png", n);
    // A PNG signature and nothing after it.
    WriteBytes(files / name, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
  }
  const Result r = Cli({"import", Index(), "--from", files.string()});
  EXPECT_EQ(r.status, 1);
  std::string expected;
  for (int n = 1; n <= 10; ++n) {
    std::snprintf(name, sizeof name, "%.8d_00001.png", n);
    expected += std::string(name) + ": 文件已损坏或不完整，无法读取！\n";
  }
  expected += "问题汇总（每种只列出前 10 条）：\n";
  expected += "  12 次：文件已损坏或不完整，无法读取！\n";
  EXPECT_EQ(r.err, expected);
}

// What lies below a folder: each entry's kind and permissions, and a hash of a file's bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    std::string what = std::to_string(int(status.type())) + " " + std::to_string(int(status.permissions()));
    if (fs::is_regular_file(status)) {
      const Bytes bytes = ReadBytes(entry.path());
      what += " " + std::to_string(std::hash<std::string>()(std::string(bytes.begin(), bytes.end())));
    }
    entries[entry.path().lexically_relative(folder).generic_string()] = what;
  }
  return entries;
}

TEST_F(CliTest, ReadingCommandsLeaveTheToolFolderAndTheGameFilesAsTheyAre) {
  // Block 2 opens with a sound frame: the window plays it from scratch files in Plugins.
  WritePackage(game, {{PlainSet(11), blk::SoundContainer(blk::SoundLeaf(40)), PlainSet(13)}});
  // The plugins linked into the tool folder on a first run; the window's Cache.
  ASSERT_EQ(Cli({"info", (dir / "none.VLK").string()}).status, 66);
  fs::create_directories(tool / "Cache" / "inner");
  WriteBytes(tool / "Cache" / "inner" / "kept.bin", {1, 2, 3});
  // The game's files come read-only.
  for (const auto& entry : fs::directory_iterator(game))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto toolBefore = Snapshot(tool);
  const auto gameBefore = Snapshot(game);
  ASSERT_TRUE(toolBefore.count("Cache/inner/kept.bin"));
  ASSERT_TRUE(toolBefore.count("Plugins"));

  const fs::path out = dir / "out";
  fs::create_directories(out);
  const std::vector<std::vector<std::string>> commands = {
      {"info", Index()},
      {"info", Index(), "--json"},
      {"info", Index(), "--block", "2"},
      {"export", Index(), "--out", out.string()},
      {"export", Index(), "--out", out.string(), "--sounds"},
      {"pending", Index()},
  };
  for (const auto& args : commands) {
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 0) << args[0] << " " << args.back() << "\n" << r.err;
    EXPECT_EQ(Snapshot(tool), toolBefore) << args[0] << " " << args.back();
    EXPECT_EQ(Snapshot(game), gameBefore) << args[0] << " " << args.back();
  }
  EXPECT_EQ(FilesIn(out, ".bmp"), 2u);
  EXPECT_EQ(FilesIn(out, ".ogg"), 1u);
}

}  // namespace
}  // namespace qv::test
