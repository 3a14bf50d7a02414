// quorvel-cli run as a user runs it: from the tool folder, with a temporary
// --tool-folder; its exit statuses, its stderr lines and the files it writes.
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_builder.h"
#include "bmp_builder.h"
#include "package/byte_order.h"
#include "package_builder.h"
#include "platform/spawn.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
namespace blk = qv::test::block;

fs::path ToolFolder() {
  const char* env = std::getenv("QV_TOOL_FOLDER");
  return env && *env ? fs::path(env) : fs::path(QV_BUILT_TOOL_FOLDER);
}

struct Result {
  int status = -1;
  std::string out, err;
};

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

  // quorvel-cli with `args` and --tool-folder; its status, stdout and stderr.
  Result Cli(std::vector<std::string> args, bool withToolFolder = true) {
    if (withToolFolder) {
      args.push_back("--tool-folder");
      args.push_back(tool.string());
    }
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    Result result;
    auto child = ChildProcess::Start(ToolFolder() / (std::string("quorvel-cli") + kProgramSuffix), args, {}, out, err);
    if (!child) return result;
    if (!child->Wait(std::chrono::minutes(2))) return result;
    result.status = child->status().exited ? child->status().code : 128 + child->status().signal;
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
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
                              "ogg-to-wav", "make-demo"}) {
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
      {{"export", Index(), "--out", (dir / "none").string()}, "该路径文件夹不存在，请手动创建！\\n "},
      {{"import", Index(), "--from", (dir / "none").string()}, "非法路径！\\n "},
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
  EXPECT_EQ(log, "[DATA0.VLK]\n2=1\n");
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
  EXPECT_EQ(r.err, "仅支持24位色和32位色的bmp图片！\\n \n");
  r = Cli({"export", Index(), "--out", out.string(), "--first", "2", "--last", "3"});
  EXPECT_EQ(ReadBytes(out / "00000002_00001.bmp").at(54), 0xE2);
  EXPECT_EQ(ReadBytes(out / "00000003_00001.bmp").at(54), 0xE4);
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
  r = Cli({"export", (demo / "DATA0.VLK").string(), "--out", sound.string(), "--sounds", "--first", "0",
           "--last", "999"});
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
