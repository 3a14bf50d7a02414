// Opening files, loading blocks and showing frames.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "browser_fixture.h"
#include "platform/spawn.h"
#include "ogg_sample.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Block 1: a set of two textures; block 2: no frames (raw bytes); block 3: one texture.
class OpenTest : public BrowserTest {
 protected:
  void SetUp() override {
    // The outer list is the data files and the inner lists their blocks, numbered on across files:
    // DATA1.VLK holds blocks 1 and 2, and the next data file holds block 3.
    WriteGame({{PlainSet({0x10, 0x20}), blk::Pattern(64, 1)}, {PlainSet({0x30})}});
  }
};

TEST_F(OpenTest, PackageOpensAtBlockOneWithItsFirstFrame) {
  OpenPackage();
  EXPECT_FALSE(state().singleFileMode);
  EXPECT_EQ(state().blockCount, 3);
  EXPECT_EQ(state().currentBlock, 1);
  EXPECT_EQ(state().currentFrame, 1);
  EXPECT_EQ(state().frameCount, 2);
  EXPECT_TRUE(state().fileOpen);
  EXPECT_TRUE(state().frameShown);
  EXPECT_FALSE(state().canSave);
  EXPECT_FALSE(state().canRestore);
  // The title counts blocks and frames from 1: block 1 of the three, frame 1 of the two textures
  // in the first set.
  EXPECT_EQ(host.title(), "Quorvel:    数据包 1/3  帧 1/2");
  EXPECT_EQ(host.status(), "图片大小:  4 X 4");
  EXPECT_EQ(host.view, ScriptedHost::View::Picture);
  EXPECT_EQ(host.pictureWidth, 4u);
  // The first set's first texture begins with pixel 0x10, the first value passed to PlainSet.
  EXPECT_EQ(FirstPixel(), 0x10);
  EXPECT_TRUE(host.shown.empty());
}

TEST_F(OpenTest, OtherNamesOpenAsOneLooseBlock) {
  // DATA1.VLK is a data file, not the index, so it opens on its own; its bytes begin with block
  // 1's set, which gives the two frames.
  Open(game / "DATA1.VLK");
  EXPECT_TRUE(state().singleFileMode);
  EXPECT_EQ(state().blockCount, 1);
  EXPECT_EQ(state().frameCount, 2);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 1/1  帧 1/2");
}

// An index named in another case (a copy made on a file system that ignores case)
// is the game's index all the same, not a loose file.
TEST_F(OpenTest, AnIndexNamedInAnotherCaseOpensAsThePackage) {
  Open(game / "DATA0.VLK");
  // The block count from the upper-case open is kept so that the lower-case open can be compared
  // with it.
  const int blocks = state().blockCount;
  const fs::path lower = game / "data0.vlk";
#ifndef _WIN32
  // Elsewhere the lower-case name must be made as a separate file; on Windows the path already
  // reaches the same file, since names there ignore case.
  fs::copy_file(game / "DATA0.VLK", lower);
#endif
  Open(lower);
  EXPECT_FALSE(state().singleFileMode);
  EXPECT_EQ(state().blockCount, blocks);
}

TEST_F(OpenTest, DebugCodeFollowsTheFramesPathWhenLogOutIsOn) {
  // The link holds a set of one texture and a set of two, so block 1 has three frames; the pattern
  // block adds a second block without frames.
  WriteGame({{blk::Link({PlainSet({1}), PlainSet({2, 3})}), blk::Pattern(40, 9)}});
  session->settings.logOut = true;
  OpenPackage();
  // With logOut on, the title adds a debug code that changes with the frame's place inside the
  // link.
  EXPECT_EQ(host.title(), "Quorvel:    数据包 1/2  帧 1/3    调试码 000000000000");
  browser->NextFrame();
  browser->NextFrame();
  EXPECT_EQ(host.title(), "Quorvel:    数据包 1/2  帧 3/3    调试码 000000010001");
  // A block without frames: frame 0 of 0 and an empty code.
  browser->NextBlock();
  EXPECT_EQ(host.title(), "Quorvel:    数据包 2/2  帧 0/0    调试码 ");
}

TEST_F(OpenTest, BlockWithoutFramesShowsNothingAndDisablesFrameCommands) {
  OpenPackage();
  browser->NextBlock();
  EXPECT_EQ(state().currentBlock, 2);
  EXPECT_EQ(state().currentFrame, 0);
  EXPECT_EQ(state().frameCount, 0);
  EXPECT_FALSE(state().blockHasFrames);
  EXPECT_FALSE(state().frameShown);
  EXPECT_TRUE(state().fileOpen);
  EXPECT_EQ(host.view, ScriptedHost::View::Nothing);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 2/3  帧 0/0");
  for (Command c : {Command::Import, Command::Export, Command::NextFrame, Command::PreviousFrame,
                    Command::GoToFrame})
    EXPECT_FALSE(browser->IsEnabled(c)) << FindCommand(c).name;
  // With the tree focused, GoToFrame counts as enabled even on a block without frames.
  EXPECT_TRUE(browser->IsEnabled(Command::GoToFrame, /*treeHasFocus=*/true));
  // Frame commands do nothing there, not even ask.
  host.numbers.push_back("1");
  browser->GoToFrame();
  browser->NextFrame();
  browser->PreviousFrame();
  EXPECT_EQ(host.numberDialogs, 0);
  EXPECT_EQ(state().currentFrame, 0);
}

TEST_F(OpenTest, PacksLeftFromAnEarlierRunEnableSaveAndShowTheirContent) {
  // A pack is left for block 3 as an earlier run would have left it; finding it at open enables
  // Save and Restore at once.
  LeavePack("DATA0.VLK", 3, PlainSet({0x77, 0x78}));
  OpenPackage();
  EXPECT_TRUE(state().canSave);
  EXPECT_TRUE(state().canRestore);
  EXPECT_EQ(FirstPixel(), 0x10);  // block 1 has no pack
  browser->LastBlock();
  EXPECT_EQ(state().frameCount, 2);
  // Block 3 is read from its pack, so its two frames and first pixel 0x77 replace the stored
  // single texture 0x30.
  EXPECT_EQ(FirstPixel(), 0x77);
  EXPECT_TRUE(state().canSave);
}

TEST_F(OpenTest, PackOfANumberBeyondTheFileDoesNotCount) {
  // The index has only three blocks, so a pack for block 4 is ignored and Save stays disabled.
  LeavePack("DATA0.VLK", 4, PlainSet({0x77}));
  OpenPackage();
  EXPECT_FALSE(state().canSave);
  EXPECT_FALSE(state().canRestore);
}

TEST_F(OpenTest, WhileBusyAPackIsReadButSaveStaysDisabled) {
  LeavePack("DATA0.VLK", 1, PlainSet({0x55}));
  OpenPackage();
  // Reloading while busy still takes the block from its pack, but the enabling of Save and Restore
  // is left alone.
  state().busy = true;
  browser->LoadCurrentBlock();
  EXPECT_EQ(FirstPixel(), 0x55);
  EXPECT_FALSE(state().canSave);
  EXPECT_FALSE(state().canRestore);
}

TEST_F(OpenTest, LooseFileShowsItselfWhileItsPackEnablesSave) {
  const fs::path loose = game / "sub" / "face.bin";
  fs::create_directories(loose.parent_path());
  WriteBytes(loose, PlainSet({0x44}));
  // For a loose file the pack only enables Save; the view keeps the file's own pixel 0x44, not the
  // pack's 0x66.
  LeavePack("face.bin", 1, PlainSet({0x66}));
  Open(loose);
  EXPECT_EQ(FirstPixel(), 0x44);
  EXPECT_TRUE(state().canSave);
  EXPECT_TRUE(state().canRestore);
}

TEST_F(OpenTest, DamagedBlockIsToldOncePerOpen) {
  Bytes set = PlainSet({1, 2});
  // A set count of 5000 places the texture table far past the set's bytes, so loading the block
  // fails as damaged.
  blk::PutWord(set, blk::kSetCountAt, 5000);  // a table far beyond the bytes
  WriteGame({{set, PlainSet({3})}});
  OpenPackage();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kBlockDamagedText});
  EXPECT_EQ(host.status(), kBlockDamagedText);
  EXPECT_FALSE(state().frameShown);
  // Leaving block 1 and loading it again brings no second message, yet the status line still names
  // the damage.
  browser->NextBlock();
  browser->FirstBlock();
  EXPECT_EQ(host.Texts().size(), 1u);
  EXPECT_EQ(host.status(), kBlockDamagedText);
}

TEST_F(OpenTest, BlockPastItsDataFileEndIsAReadFailure) {
  auto records = WriteGame({{PlainSet({1})}});
  // The record now claims 1 << 20 bytes, which runs past the end of its data file, and the
  // rewritten index carries that size.
  records[0].storedSize = 1 << 20;
  WriteBytes(game / "DATA0.VLK", IndexImage(records));
  OpenPackage();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kBlockReadFailedText});
  EXPECT_EQ(state().frameCount, 0);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 1/1  帧 0/0");
}

TEST_F(OpenTest, IndexWithoutBlocksOpensNothing) {
  // An index with no records leaves nothing to open: the view, title and block commands stay as
  // before any file.
  WriteBytes(game / "DATA0.VLK", IndexImage({}));
  OpenPackage();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kEmptyIndexText});
  EXPECT_EQ(state().blockCount, 0);
  EXPECT_FALSE(state().fileOpen);
  EXPECT_FALSE(browser->IsEnabled(Command::NextBlock));
  EXPECT_EQ(host.view, ScriptedHost::View::Nothing);
  EXPECT_EQ(host.title(), kDefaultTitle);
  // A block command run by name is refused instead of reading a record that is not there.
  EXPECT_TRUE(browser->Run(Command::NextBlock));
  EXPECT_EQ(state().currentBlock, 0);
}

TEST_F(OpenTest, OpeningDeletesTheCacheAndClearsReadOnly) {
  // Nested folders check that the whole Cache tree goes, not only its top-level files.
  fs::create_directories(tool / "Cache" / "deep" / "er");
  WriteBytes(tool / "Cache" / "deep" / "er" / "x", {1, 2});
  // A link inside the cache goes, never what it points to (Wine makes no folder links).
  fs::create_directories(dir / "keep");
  WriteBytes(dir / "keep" / "file", {1});
#ifndef _WIN32
  // The folder link points out of the cache; removing the cache must take the link alone and leave
  // dir/keep/file.
  fs::create_directory_symlink(dir / "keep", tool / "Cache" / "link");
#endif
  // The index is made read-only; opening gives the owner write access back while keeping
  // group_read.
  fs::permissions(game / "DATA0.VLK", fs::perms::owner_read | fs::perms::group_read);
  OpenPackage();
  EXPECT_FALSE(fs::exists(tool / "Cache"));
  EXPECT_TRUE(fs::exists(dir / "keep" / "file"));
  EXPECT_NE(fs::status(game / "DATA0.VLK").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(fs::status(game / "DATA0.VLK").permissions() & fs::perms::group_read, fs::perms::none);
}

TEST_F(OpenTest, ResetViewForgetsThePictureAndTheEnabling) {
  LeavePack("DATA0.VLK", 2, PlainSet({9}));
  OpenPackage();
  ASSERT_TRUE(state().canSave);
  // With showBackground set, ResetView shows the background instead of an empty view.
  browser->display().showBackground = true;
  browser->ResetView();
  EXPECT_FALSE(state().fileOpen);
  EXPECT_FALSE(state().frameShown);
  EXPECT_FALSE(state().canSave);
  EXPECT_FALSE(state().canRestore);
  EXPECT_EQ(host.title(), "Quorvel 1.70");
  EXPECT_EQ(host.status(), "");
  EXPECT_EQ(host.view, ScriptedHost::View::Background);
  // Opening the selected file again brings back the picture that ResetView dropped.
  browser->OpenSelectedFile();
  EXPECT_EQ(host.view, ScriptedHost::View::Picture);
}

TEST_F(BrowserTest, BigEndianPackageOpens) {
  // The last argument writes the whole package in big-endian byte order, texture bytes included.
  WritePackage(game, {{blk::TextureSet({Plain(2, 3, 0x5A).bytes(true)}, true), PlainSet({1})}}, true);
  OpenPackage();
  EXPECT_TRUE(session->store.packageBigEndian);
  EXPECT_EQ(state().blockCount, 2);
  EXPECT_EQ(host.status(), "图片大小:  4 X 8");
  EXPECT_EQ(FirstPixel(), 0x5A);
}

TEST(ToolSettings, OnlyAnExactOneSwitchesAnOptionOnAndNothingSwitchesItOff) {
  TempDir dir;
  const auto ini = dir / "Quorvel.ini";
  ToolSettings settings;
  // With no ini file the start values hold: both switches off and packMode 2.
  ApplyToolSettings(settings, ini);  // no file: the start values
  EXPECT_FALSE(settings.logOut);
  EXPECT_FALSE(settings.importMode);
  EXPECT_EQ(settings.packMode, 2);
  // Only an exact "1" switches an option on: "01" leaves importMode off, and PackMode=0 leaves
  // packMode at 2.
  WriteText(ini, "[TOOLSET]\nLOGOUT=1\nImportMode=01\nPackMode=0\n");
  ApplyToolSettings(settings, ini);
  EXPECT_TRUE(settings.logOut);
  EXPECT_FALSE(settings.importMode);
  EXPECT_EQ(settings.packMode, 2);
  // Section and key names match in any case; LOGOUT=0 does not switch logOut off, and PackMode=1
  // sets packMode to 0.
  WriteText(ini, "[toolset]\nLOGOUT=0\nimportmode=1\nPackMode=1\n");
  ApplyToolSettings(settings, ini);
  EXPECT_TRUE(settings.logOut);
  EXPECT_TRUE(settings.importMode);
  EXPECT_EQ(settings.packMode, 0);
}

// ---- Frame display -------------------------------------------------------------

TEST_F(BrowserTest, FramesOfEveryKindShowWithTheirStatus) {
  const Bytes ogg = SampleOgg();
  blk::Texture dxt1;  // 4 × 4 DXT1
  // One link holds a texture set and two sounds, giving three frames of which two are sounds.
  WriteGame({{blk::Link({blk::TextureSet({dxt1.bytes()}), SoundBlock(ogg), SoundBlock(ogg)})}});
  OpenPackage();
  EXPECT_EQ(state().frameCount, 3);
  EXPECT_EQ(state().soundCount, 2);
  EXPECT_EQ(host.status(), "图片大小:  4 X 4");
  EXPECT_EQ(host.pictureWidth, 4u);
  // The first frame is a picture, so the sound player gets no stop or play yet.
  EXPECT_TRUE(host.soundEvents.empty());

  browser->NextFrame();
  EXPECT_EQ(host.status(), "这是一个声音文件！");
  EXPECT_EQ(host.pictureWidth, 480u);
  EXPECT_EQ(host.pictureHeight, 270u);
  // A sound frame shows the 480 × 270 sound picture at four bytes a pixel: 480 × 270 × 4 = 518400.
  EXPECT_EQ(host.pixels.size(), 518400u);
  EXPECT_EQ(host.pixels, std::vector<std::uint8_t>(browser->soundPicture().data(),
                                                   browser->soundPicture().data() + 518400));
  const std::string wav = (tool / "Plugins" / "temp.wav").string();
  // Every sound frame stops the player first, then plays temp.wav, which is decoded from temp.ogg
  // in the Plugins folder.
  EXPECT_EQ(host.soundEvents, (std::vector<std::string>{"stop", "play " + wav}));
  EXPECT_EQ(ReadBytes(tool / "Plugins" / "temp.ogg"), ogg);
  const Bytes wavBytes = ReadBytes(wav);
  ASSERT_GT(wavBytes.size(), 44u);
  // The decoded file is longer than a 44-byte WAV header and starts with the RIFF tag.
  EXPECT_EQ(std::string(wavBytes.begin(), wavBytes.begin() + 4), "RIFF");

  // The next sound stops the first before it plays; the last frame plays again.
  browser->NextFrame();
  // At the last frame NextFrame keeps frame 3 and plays its sound again, which makes the third
  // stop and play.
  browser->NextFrame();
  EXPECT_EQ(state().currentFrame, 3);
  EXPECT_EQ(host.soundEvents, (std::vector<std::string>{"stop", "play " + wav, "stop", "play " + wav,
                                                        "stop", "play " + wav}));
  EXPECT_TRUE(host.shown.empty());
}

TEST_F(BrowserTest, SoundFramesDuringABatchJobWriteNoScratchFiles) {
  const Bytes ogg = SampleOgg();
  WriteGame({{blk::Link({SoundBlock(ogg), SoundBlock(ogg)})}});
  // During a batch job the sound picture is still shown and the player still stopped, but no ogg
  // or wav is written and nothing plays.
  session->batch.running = true;
  OpenPackage();
  browser->NextFrame();
  EXPECT_EQ(host.status(), "这是一个声音文件！");
  EXPECT_EQ(host.pixels.size(), 518400u);
  EXPECT_EQ(host.soundEvents, (std::vector<std::string>{"stop", "stop"}));
  EXPECT_FALSE(std::filesystem::exists(tool / "Plugins" / "temp.ogg"));
  EXPECT_FALSE(std::filesystem::exists(tool / "Plugins" / "temp.wav"));
}

TEST_F(BrowserTest, SoundThatIsNoVorbisShowsItsPictureSilently) {
  // The bytes start with the Ogg page tag but cannot be decoded, so only the stop is sent and no
  // message is shown.
  WriteGame({{SoundBlock(Bytes{'O', 'g', 'g', 'S', 1, 2, 3})}});
  OpenPackage();
  EXPECT_EQ(host.status(), "这是一个声音文件！");
  EXPECT_EQ(host.soundEvents, std::vector<std::string>{"stop"});
  EXPECT_TRUE(host.shown.empty());
}

TEST(SoundPicture, IsOurOwnDrawingOfTheStatedSize) {
  const Buffer picture = MakeSoundPicture();
  ASSERT_EQ(picture.size(), 480u * 270 * 4);
  std::set<std::uint32_t> colours;
  // Each four-byte pixel must be opaque; the low 24 bits of its little-endian word give its colour
  // without alpha.
  for (std::size_t i = 0; i < picture.size(); i += 4) {
    EXPECT_EQ(picture.data()[i + 3], 255);
    colours.insert(LoadLE32(picture.data() + i) & 0xFFFFFF);
  }
  EXPECT_GT(colours.size(), 50u);  // a picture, not a flat fill
}

// ---- The running game ----------------------------------------------------------

class GameCheckTest : public BrowserTest {
 protected:
  void SetUp() override {
    WriteGame({{PlainSet({1})}});
    // The real process table lets the game check see processes actually running on this machine.
    Start(&DefaultProcessTable());
  }

  // A child that looks like the game: a copy of sleep under the game's name.
  std::unique_ptr<ChildProcess> StartGame(const char* name) {
    const fs::path exe = dir / name;
#ifdef _WIN32
    if (!fs::exists(exe)) fs::copy_file(QV_SLEEP_PROGRAM, exe);
#else
    // A copy of sleep under the game's name makes the process list show that name.
    if (!fs::exists(exe)) fs::copy_file("/bin/sleep", exe);
#endif
    auto child = ChildProcess::Start(exe, {"30"});
    EXPECT_TRUE(child);
    // Polling every 5 ms for up to 5 s waits until the process table reports the child's pid, as a
    // new process may not appear at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (child && DefaultProcessTable().FindGameProcess(name) != child->pid() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return child;
  }

  // Ended by the tool: by SIGTERM; on Windows, where a program without a window
  // cannot be asked to close, by TerminateProcess with status 1.
  static bool EndedBySigterm(ChildProcess& child) {
#ifdef _WIN32
    return child.Wait(std::chrono::seconds(5)) && child.status().exited && child.status().code == 1;
#else
    return child.Wait(std::chrono::seconds(5)) && child.status().signal == SIGTERM;
#endif
  }
};

TEST_F(GameCheckTest, FindsTheGameByNameWithoutRegardToCase) {
  auto game = StartGame("Velk_tc.exe");
  // Names match in any case; the other edition is not running, so its lookup gives 0.
  EXPECT_EQ(DefaultProcessTable().FindGameProcess("velk_TC.EXE"), game->pid());
  EXPECT_EQ(DefaultProcessTable().FindGameProcess("Velk_jp.exe"), 0);
  // Neither the caller nor an id out of range is ever signalled.
  EXPECT_FALSE(DefaultProcessTable().TerminateProcess(int(::getpid())));
  EXPECT_FALSE(DefaultProcessTable().TerminateProcess(0));
}

TEST_F(GameCheckTest, YesClosesTheGameAndIsNotAskedAgain) {
  auto game = StartGame("Velk_tc.exe");
  host.answers.push_back(true);
  OpenPackage();
  // A Yes brings two boxes: the question, then a notice that later opens will close the game
  // without asking.
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_TRUE(host.shown[0].question);
  EXPECT_EQ(host.shown[0].caption, "游戏正在运行！");
  EXPECT_EQ(host.shown[0].text,
            "选择\"是\"关闭游戏。\r\n选择\"否\"不关闭，但要保证用的文件游戏不会使用，该选项不会再出现，小白勿选！");
  EXPECT_EQ(host.shown[1].text, "在选择文件时，如果检测到游戏正在运行会自动关闭，该选项不会再出现，直到重启工具！");
  EXPECT_EQ(host.shown[1].caption, "Quorvel");
  EXPECT_TRUE(EndedBySigterm(*game));
  // The answer is remembered as 1 for Yes; a No is stored as 2.
  EXPECT_EQ(state().gameRunningAnswer, 1);
  EXPECT_TRUE(state().frameShown);

  // Started again: closed again, without a question.
  host.Clear();
  auto again = StartGame("Velk_tc.exe");
  OpenPackage();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_TRUE(EndedBySigterm(*again));
}

TEST_F(GameCheckTest, NoLeavesTheGameRunningForTheWholeRun) {
  auto game = StartGame("Velk_tc.exe");
  // No answer is queued, so the scripted host replies No.
  OpenPackage();  // the host answers No
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_EQ(host.shown[1].text, "游戏正在运行不会自动关闭，该选项不会再出现，直到重启工具！");
  EXPECT_EQ(state().gameRunningAnswer, 2);
  host.Clear();
  OpenPackage();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_TRUE(game->running());
  // Wait with zero time returning false confirms that the child has not exited.
  EXPECT_FALSE(game->Wait(std::chrono::milliseconds(0)));
}

TEST_F(GameCheckTest, BothEditionsAreClosedOneOpenAtATime) {
  auto tc = StartGame("Velk_tc.exe");
  auto jp = StartGame("Velk_jp.exe");
  host.answers.push_back(true);
  OpenPackage();
  // One open closes only the first edition found; the Japanese one is still running until the next
  // open closes it.
  EXPECT_TRUE(EndedBySigterm(*tc));
  EXPECT_FALSE(jp->Wait(std::chrono::milliseconds(0)));
  OpenPackage();
  EXPECT_TRUE(EndedBySigterm(*jp));
}

}  // namespace
}  // namespace qv::test
