// quorvel-cli status, restore and patch on copies of a small demo game: a mod
// made on one copy goes to another, conflicts change nothing, restore gives back
// the game's files byte for byte.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_tool.h"
#include "package/byte_order.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

using Result = CliResult;

const char* const kGameFiles[] = {"DATA0.VLK", "DATA1.VLK", "DATA2.VLK"};

class PatchCliTest : public ::testing::Test {
 protected:
  PatchCliTest() : tool(dir / "tool") {
    const Result made = Cli({"make-demo", (dir / "pristine").string(), "--blocks", "40"});
    EXPECT_EQ(made.status, 0) << made.err;
    // Two pictures of blocks 3 and 5 changed, and block 1's sound replaced by block 6's.
    fs::create_directories(dir / "exported");
    fs::create_directories(dir / "edits");
    Cli({"export", Index("pristine"), "--out", (dir / "exported").string(), "--first", "3", "--last", "6"});
    Cli({"export", Index("pristine"), "--out", (dir / "exported").string(), "--first", "6", "--last", "6",
         "--sounds"});
    for (const char* name : {"00000003_00001.bmp", "00000005_00002.bmp"}) {
      Bytes bmp = ReadBytes(dir / "exported" / name);
      // Colours only: alpha dropped by an opaque texture would be told.
      for (std::size_t i = bmp.size() - 300; i < bmp.size(); ++i)
        if ((i - 54) % 4 != 3) bmp[i] ^= 0x5A;
      WriteBytes(dir / "edits" / name, bmp);
    }
    fs::create_directories(dir / "sound-edit");
    fs::copy_file(dir / "exported" / "00000006_00001.ogg", dir / "sound-edit" / "00000001_00001.ogg");
  }

  Result Cli(std::vector<std::string> args) { return RunCli(tool, dir.path(), std::move(args)); }

  std::string Index(const std::string& game) const { return (dir / game / "DATA0.VLK").string(); }

  // A fresh copy of the demo game's package.
  void Copy(const std::string& game) {
    fs::create_directories(dir / game);
    for (const char* name : kGameFiles) fs::copy_file(dir / "pristine" / name, dir / game / name);
  }

  std::map<std::string, Bytes> Files(const std::string& game) {
    std::map<std::string, Bytes> files;
    for (const char* name : kGameFiles) files[name] = ReadBytes(dir / game / name);
    return files;
  }

  // Every frame of the game exported, pictures and sounds: how it reads.
  std::map<std::string, Bytes> Frames(const std::string& game) {
    const fs::path out = dir / ("frames-" + game);
    fs::remove_all(out);
    fs::create_directories(out);
    Cli({"export", Index(game), "--out", out.string()});
    Cli({"export", Index(game), "--out", out.string(), "--sounds"});
    std::map<std::string, Bytes> frames;
    for (const auto& entry : fs::directory_iterator(out))
      frames[entry.path().filename().string()] = ReadBytes(entry.path());
    return frames;
  }

  // Edits game `game` (pictures and a sound) and saves with `packMode`.
  void Edit(const std::string& game, const std::string& packMode) {
    Result r = Cli({"import", Index(game), "--from", (dir / "edits").string(), "--pack-mode", packMode});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"import", Index(game), "--from", (dir / "sound-edit").string(), "--sounds", "--pack-mode", packMode});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Stored bytes of block n of a little-endian package.
  Bytes StoredBlock(const std::string& game, int n) {
    const Bytes index = ReadBytes(dir / game / "DATA0.VLK");
    const std::uint8_t* record = index.data() + 32 + 32 * (n - 1);
    const Bytes data = ReadBytes(dir / game / "DATA1.VLK");
    const std::uint64_t offset = LoadLE64(record), size = LoadLE64(record + 16);
    return Bytes(data.begin() + std::ptrdiff_t(offset), data.begin() + std::ptrdiff_t(offset + size));
  }

  void WritePendingPack(int block, const Bytes& bytes) {
    char name[16];
    std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
    fs::create_directories(tool / "temppacks" / "DATA0.VLK");
    WriteBytes(tool / "temppacks" / "DATA0.VLK" / name, bytes);
  }

  TempDir dir;
  fs::path tool;
};

TEST_F(PatchCliTest, APatchCarriesTheSavedEditsToAnotherCopyAndRestoreGivesBackTheFiles) {
  const auto pristine = Files("pristine");
  for (const std::string mode : {"append", "full"}) {
    SCOPED_TRACE(mode);
    const std::string a = "a-" + mode, b = "b-" + mode;
    Copy(a);
    Copy(b);
    Edit(a, mode);
    const Result status = Cli({"status", Index(a)});
    EXPECT_EQ(status.status, 0) << status.err;
    for (const char* line : {"数据块 1：", "数据块 3：", "数据块 5："})
      EXPECT_NE(status.out.find(line), std::string::npos) << status.out;

    const std::string patch = (dir / (mode + ".qvpatch")).string();
    const Result made =
        Cli({"patch", "create", Index(a), "--out", patch, "--name", "新头像", "--author", "作者"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("3 个数据块"), std::string::npos) << made.out;

    // The Save that applies it follows the tool folder's PackMode.
    WriteText(tool / "Quorvel.ini", mode == "full" ? "[TOOLSET]\nPackMode=1\n" : "");
    const Result dry = Cli({"patch", "apply", Index(b), patch, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(Files(b), pristine) << "a dry run changes nothing";
    const Result applied = Cli({"patch", "apply", Index(b), patch});
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(Frames(b), Frames(a));

    // Applying again finds every block patched already and writes nothing.
    const auto patched = Files(b);
    EXPECT_EQ(Cli({"patch", "apply", Index(b), patch}).status, 0);
    EXPECT_EQ(Files(b), patched);

    const Result restored = Cli({"restore", Index(b)});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(Files(b), pristine);
    EXPECT_EQ(Cli({"restore", Index(a)}).status, 0);
    EXPECT_EQ(Files(a), pristine);
  }
}

TEST_F(PatchCliTest, AConflictChangesNothingUnlessForcedAndThenOnlyTheBlocksThatFit) {
  Copy("a");
  Copy("c");
  Edit("a", "append");
  const std::string patch = (dir / "mod.qvpatch").string();
  ASSERT_EQ(Cli({"patch", "create", Index("a"), "--out", patch}).status, 0);
  // Another mod changed block 3 of copy c.
  fs::create_directories(dir / "other");
  Bytes bmp = ReadBytes(dir / "exported" / "00000003_00001.bmp");
  bmp[bmp.size() - 2] ^= 0xFF;  // a colour: alpha dropped by an opaque texture would be told
  WriteBytes(dir / "other" / "00000003_00001.bmp", bmp);
  const Result other = Cli({"import", Index("c"), "--from", (dir / "other").string()});
  ASSERT_EQ(other.status, 0) << other.err;
  const Bytes otherBlock3 = StoredBlock("c", 3);
  const auto before = Files("c");

  for (const auto& args : std::vector<std::vector<std::string>>{{"patch", "apply", Index("c"), patch},
                                                                {"patch", "apply", Index("c"), patch, "--dry-run"}}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.out.find("数据块 3：冲突"), std::string::npos) << r.out;
    EXPECT_EQ(Files("c"), before);
  }
  const Result forced = Cli({"patch", "apply", Index("c"), patch, "--force"});
  EXPECT_EQ(forced.status, 1) << forced.err;
  EXPECT_EQ(StoredBlock("c", 3), otherBlock3);
  EXPECT_EQ(StoredBlock("c", 5), StoredBlock("a", 5));
  EXPECT_EQ(StoredBlock("c", 1), StoredBlock("a", 1));
}

TEST_F(PatchCliTest, PendingPacksMakeAPatchWithoutTouchingTheGame) {
  Copy("a");
  Copy("e");
  Copy("f");
  Edit("a", "append");
  WritePendingPack(3, StoredBlock("a", 3));
  WritePendingPack(5, StoredBlock("a", 5));
  const std::string patch = (dir / "pending.qvpatch").string();
  const Result made = Cli({"patch", "create", Index("e"), "--out", patch, "--pending"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Files("e"), Files("pristine"));
  fs::remove_all(tool / "temppacks");

  ASSERT_EQ(Cli({"patch", "apply", Index("f"), patch}).status, 0);
  EXPECT_EQ(StoredBlock("f", 3), StoredBlock("a", 3));
  EXPECT_EQ(StoredBlock("f", 5), StoredBlock("a", 5));
  // Restoring one block gives back its original through a Save.
  ASSERT_EQ(Cli({"restore", Index("f"), "--blocks", "3"}).status, 0);
  EXPECT_EQ(StoredBlock("f", 3), StoredBlock("pristine", 3));
  EXPECT_EQ(StoredBlock("f", 5), StoredBlock("a", 5));
}

TEST_F(PatchCliTest, ADamagedPatchIsRefusedWithNothingChanged) {
  Copy("a");
  Copy("b");
  Edit("a", "append");
  const fs::path patch = dir / "mod.qvpatch";
  ASSERT_EQ(Cli({"patch", "create", Index("a"), "--out", patch.string()}).status, 0);
  Bytes bytes = ReadBytes(patch);
  bytes[bytes.size() / 2] ^= 0x10;
  WriteBytes(patch, bytes);
  const Result r = Cli({"patch", "apply", Index("b"), patch.string()});
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("补丁文件已损坏！"), std::string::npos) << r.err;
  EXPECT_EQ(Files("b"), Files("pristine"));
  EXPECT_FALSE(fs::exists(tool / "temppacks" / "DATA0.VLK" / "00000003.sbd"));
  // Only copy a's originals were kept: nothing was saved to b.
  EXPECT_EQ(std::distance(fs::directory_iterator(tool / "originals"), fs::directory_iterator()), 1);
}

TEST_F(PatchCliTest, AnotherGamesPacksStopApplyingAndStayAsTheyAre) {
  Copy("a");
  Copy("b");
  Edit("a", "append");
  const std::string patch = (dir / "mod.qvpatch").string();
  ASSERT_EQ(Cli({"patch", "create", Index("a"), "--out", patch}).status, 0);
  // The shared pack folder holds a pending edit of another game folder.
  WritePendingPack(7, Bytes(100, 7));
  WriteText(tool / "temppacks" / "DATA0.VLK" / "owner.txt",
            "file=" + (dir / "elsewhere" / "DATA0.VLK").string() + "\nsize=1312\ncrc=00000000\n");
  const Bytes foreign = ReadBytes(tool / "temppacks" / "DATA0.VLK" / "00000006.sbd");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"patch", "apply", Index("b"), patch}, {"patch", "create", Index("b"), "--out", patch + "2", "--pending"}})
    EXPECT_EQ(Cli(args).status, 65) << args[1];
  EXPECT_EQ(Files("b"), Files("pristine"));
  EXPECT_EQ(ReadBytes(tool / "temppacks" / "DATA0.VLK" / "00000006.sbd"), foreign);
  EXPECT_FALSE(fs::exists(tool / "temppacks" / "DATA0.VLK" / "00000002.sbd"));
}

// Restoring and applying write the game as a Save does: while another Save holds
// the game they wait a moment, then stop with exit 75 and the game unchanged.
TEST_F(PatchCliTest, RestoreAndApplyWaitForAnotherSaveOfTheGame) {
  Copy("a");
  Copy("b");
  Edit("a", "append");
  const std::string patch = (dir / "mod.qvpatch").string();
  ASSERT_EQ(Cli({"patch", "create", Index("a"), "--out", patch}).status, 0);
  ASSERT_EQ(Cli({"patch", "apply", Index("b"), patch}).status, 0);
  const auto patched = Files("b");
  FileSystem other;
  int lock = other.LockFolder(dir / "b", std::chrono::milliseconds(0));
  ASSERT_GE(lock, 0);
  const Result restore = Cli({"restore", Index("b")});
  other.Unlock(lock);
  EXPECT_EQ(restore.status, 75) << restore.err;
  EXPECT_NE(restore.err.find("该游戏的另一个保存正在进行，未还原！"), std::string::npos) << restore.err;
  EXPECT_EQ(Files("b"), patched);
  ASSERT_EQ(Cli({"restore", Index("b")}).status, 0);
  EXPECT_EQ(Files("b"), Files("pristine"));

  lock = other.LockFolder(dir / "b", std::chrono::milliseconds(0));
  ASSERT_GE(lock, 0);
  const Result apply = Cli({"patch", "apply", Index("b"), patch});
  other.Unlock(lock);
  EXPECT_EQ(apply.status, 75) << apply.err;
  EXPECT_NE(apply.err.find("该游戏的另一个保存正在进行，补丁未应用！"), std::string::npos) << apply.err;
  EXPECT_EQ(Files("b"), Files("pristine"));
  // The refused apply left no pending edit: an import of something else saves
  // nothing of the patch, and the apply goes through afterwards.
  EXPECT_NE(Cli({"pending", Index("b")}).out.find("没有未保存的修改"), std::string::npos);
  fs::create_directories(dir / "nothing");
  const Result import = Cli({"import", Index("b"), "--from", (dir / "nothing").string()});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(Files("b"), Files("pristine"));
  ASSERT_EQ(Cli({"patch", "apply", Index("b"), patch}).status, 0);
  EXPECT_EQ(Files("b"), patched);
}

// Edits that wait in temporary packs: listed, saved as the window saves them (an
// import's save takes them along and says so) or dropped; restore and apply point
// to the command when they refuse because of them.
TEST_F(PatchCliTest, PendingEditsAreListedSavedOrDropped) {
  Copy("a");
  Copy("g");
  Edit("a", "append");
  const auto writePacks = [&] {
    WritePendingPack(3, StoredBlock("a", 3));
    WritePendingPack(4, StoredBlock("pristine", 4));
    WritePendingPack(5, StoredBlock("a", 5));
  };
  writePacks();
  Result listed = Cli({"pending", Index("g")});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("3 个数据块有未保存的修改：3-5"), std::string::npos) << listed.out;
  const Result refused = Cli({"restore", Index("g"), "--blocks", "3"});
  EXPECT_EQ(refused.status, 65);
  EXPECT_NE(refused.err.find("quorvel-cli pending"), std::string::npos) << refused.err;
  EXPECT_EQ(Cli({"pending", Index("g"), "--save", "--drop"}).status, 64);

  const Result dropped = Cli({"pending", Index("g"), "--drop"});
  EXPECT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_NE(dropped.out.find("已丢弃 3 个数据块"), std::string::npos) << dropped.out;
  EXPECT_EQ(Files("g"), Files("pristine"));
  EXPECT_NE(Cli({"pending", Index("g")}).out.find("没有未保存的修改"), std::string::npos);

  writePacks();
  const Result saved = Cli({"pending", Index("g"), "--save"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_NE(saved.out.find("已把 3 个数据块的修改保存到游戏文件"), std::string::npos) << saved.out;
  EXPECT_EQ(StoredBlock("g", 3), StoredBlock("a", 3));
  EXPECT_EQ(StoredBlock("g", 5), StoredBlock("a", 5));
  EXPECT_NE(Cli({"status", Index("g")}).out.find("数据块 5："), std::string::npos);

  // An import with nothing of its own to change saves the waiting edits and says so.
  ASSERT_EQ(Cli({"restore", Index("g")}).status, 0);
  writePacks();
  fs::create_directories(dir / "nothing");
  const Result import = Cli({"import", Index("g"), "--from", (dir / "nothing").string()});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_NE(import.out.find("0 个数据块已修改，另有 3 个数据块此前未保存的修改，已保存到游戏文件"), std::string::npos)
      << import.out;
  EXPECT_EQ(StoredBlock("g", 3), StoredBlock("a", 3));
}

// Restoring a range of blocks most of which were never kept: one line per block up
// to ten, the rest counted in the summary, as other commands count their problems.
TEST_F(PatchCliTest, RestoringManyBlocksCountsPastTenLines) {
  Copy("a");
  Edit("a", "append");
  const Result r = Cli({"restore", Index("a"), "--blocks", "1-40"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = r.err.find("没有保留的原始数据，未改动", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 11u) << r.err;  // ten lines and the summary's
  EXPECT_NE(r.err.find("数据块 2: 没有保留的原始数据，未改动"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("37 次：没有保留的原始数据，未改动"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("已还原 3 个数据块"), std::string::npos) << r.out;
  for (const int n : {1, 3, 5}) EXPECT_EQ(StoredBlock("a", n), StoredBlock("pristine", n)) << n;
}

// A loose file of the game is one block: its first Save keeps the file whole,
// status compares it, restore gives it back byte for byte. Patches name their game
// by its index and take only packages.
TEST_F(PatchCliTest, ALooseFileKeepsItsOriginalAndRestoreGivesItBack) {
  fs::create_directories(dir / "loose");
  const fs::path loose = dir / "loose" / "pic.bin";
  const Bytes original = StoredBlock("pristine", 3);
  WriteBytes(loose, original);
  fs::create_directories(dir / "loose-out");
  fs::create_directories(dir / "loose-edit");
  ASSERT_EQ(Cli({"export", loose.string(), "--out", (dir / "loose-out").string()}).status, 0);
  Bytes bmp = ReadBytes(dir / "loose-out" / "00000001_00001.bmp");
  for (std::size_t i = bmp.size() - 300; i < bmp.size(); ++i)
    if ((i - 54) % 4 != 3) bmp[i] ^= 0x5A;
  WriteBytes(dir / "loose-edit" / "00000001_00001.bmp", bmp);

  EXPECT_NE(Cli({"status", loose.string()}).out.find("该游戏没有保留的原始数据。"), std::string::npos);
  const Result imported = Cli({"import", loose.string(), "--from", (dir / "loose-edit").string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const Bytes edited = ReadBytes(loose);
  ASSERT_NE(edited, original);
  // A second Save keeps the first original.
  for (std::size_t i = bmp.size() - 600; i < bmp.size(); ++i)
    if ((i - 54) % 4 != 3) bmp[i] ^= 0x33;
  WriteBytes(dir / "loose-edit" / "00000001_00001.bmp", bmp);
  ASSERT_EQ(Cli({"import", loose.string(), "--from", (dir / "loose-edit").string()}).status, 0);
  ASSERT_NE(ReadBytes(loose), edited);

  const Result status = Cli({"status", loose.string()});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("数据块 1："), std::string::npos) << status.out;
  const Result patch = Cli({"patch", "create", loose.string(), "--out", (dir / "loose.qvpatch").string()});
  EXPECT_EQ(patch.status, 65);
  EXPECT_FALSE(fs::exists(dir / "loose.qvpatch"));

  const Result restored = Cli({"restore", loose.string()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(ReadBytes(loose), original);
  EXPECT_NE(Cli({"status", loose.string()}).out.find("其中 0 个"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "loose"), fs::directory_iterator()), 1);
}

TEST_F(PatchCliTest, WithoutKeptOriginalsOrWithWrongArgumentsNothingIsWritten) {
  Copy("b");
  const Result status = Cli({"status", Index("b")});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("该游戏没有保留的原始数据。"), std::string::npos);
  EXPECT_EQ(Cli({"restore", Index("b")}).status, 65);
  EXPECT_EQ(Cli({"patch", "create", Index("b"), "--out", (dir / "x.qvpatch").string()}).status, 65);
  EXPECT_FALSE(fs::exists(dir / "x.qvpatch"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"patch"}, {"patch", "bogus", Index("b")}, {"patch", "create", Index("b")},
           {"patch", "apply", Index("b")}, {"restore", Index("b"), "--blocks", "0"},
           {"restore", Index("b"), "--blocks", "2-1"}})
    EXPECT_EQ(Cli(args).status, 64) << args.size();
  EXPECT_EQ(Files("b"), Files("pristine"));
}

// --out never names the game's own files (by another spelling or through a link
// too) nor a file of the tool's kept originals: a patch written there would
// replace the index, a data file or the originals.
TEST_F(PatchCliTest, APatchIsNeverWrittenOverTheGameOrTheKeptData) {
  Copy("a");
  Edit("a", "append");
  const auto files = Files("a");
  const fs::path originals = fs::directory_iterator(tool / "originals")->path();
  const Bytes kept = ReadBytes(originals / "blocks.qvo");
  std::vector<fs::path> outs{dir / "a" / "DATA0.VLK", dir / "a" / "DATA1.VLK", dir / "a" / ".." / "a" / "DATA2.VLK",
                             originals / "blocks.qvo", originals / "new.qvpatch"};
#ifdef _WIN32
  outs.push_back(dir / "a" / "data0.vlk");  // the same file where names ignore case
#else
  fs::create_symlink(dir / "a" / "DATA2.VLK", dir / "link.qvpatch");
  outs.push_back(dir / "link.qvpatch");
#endif
  for (const fs::path& out : outs) {
    const Result r = Cli({"patch", "create", Index("a"), "--out", out.string()});
    EXPECT_EQ(r.status, 73) << out;
    EXPECT_NE(r.err.find("补丁不能写到游戏自己的文件或工具保留的数据上"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Files("a"), files);
  EXPECT_EQ(ReadBytes(originals / "blocks.qvo"), kept);
  EXPECT_FALSE(fs::exists(originals / "new.qvpatch"));
  EXPECT_EQ(Cli({"patch", "create", Index("a"), "--out", (dir / "a" / "mod.qvpatch").string()}).status, 0);
}

// One damaged byte in the kept originals: status and restore name it and end
// non-zero, and the next Save neither cuts it nor keeps the edited state as original.
TEST_F(PatchCliTest, DamagedKeptOriginalsAreNamedAndKeptAsTheyAre) {
  Copy("a");
  Edit("a", "append");
  const fs::path blocks = fs::directory_iterator(tool / "originals")->path() / "blocks.qvo";
  Bytes bytes = ReadBytes(blocks);
  bytes[5] ^= 0x01;  // the first record's block number: its checksum no longer holds
  WriteBytes(blocks, bytes);
  const auto files = Files("a");
  for (const auto& args : std::vector<std::vector<std::string>>{{"status", Index("a")}, {"restore", Index("a")},
                                                                {"restore", Index("a"), "--blocks", "3"}}) {
    const Result r = Cli(args);
    EXPECT_EQ(r.status, 65) << args[0];
    EXPECT_NE(r.err.find("blocks.qvo"), std::string::npos) << r.err;
  }
  const Result saved = Cli({"import", Index("a"), "--from", (dir / "edits").string()});
  EXPECT_NE(saved.status, 0);
  EXPECT_NE(saved.err.find("无法保留原始数据，未保存！"), std::string::npos) << saved.err;
  EXPECT_EQ(Files("a"), files);
  EXPECT_EQ(ReadBytes(blocks), bytes);
}

// Importing one picture again into an LW-packed block (block 4 of the demo) stores
// the same bytes: the converter and the LW encoder are deterministic, so a Save of
// an unchanged picture changes nothing but where the block lies.
TEST_F(PatchCliTest, ImportingTheSamePictureAgainStoresTheSameBytes) {
  Copy("a");
  fs::create_directories(dir / "again");
  fs::copy_file(dir / "exported" / "00000004_00001.bmp", dir / "again" / "00000004_00001.bmp");
  std::vector<Bytes> stored;
  for (const std::string mode : {"append", "append", "full", "append"}) {
    const Result r = Cli({"import", Index("a"), "--from", (dir / "again").string(), "--pack-mode", mode});
    ASSERT_EQ(r.status, 0) << r.err;
    stored.push_back(StoredBlock("a", 4));
  }
  ASSERT_EQ(Cli({"info", Index("a"), "--block", "4"}).out.find("(LWC)") != std::string::npos, true);
  for (std::size_t i = 1; i < stored.size(); ++i) EXPECT_EQ(stored[i], stored[0]) << "import " << i + 1;
}

}  // namespace
}  // namespace qv::test
