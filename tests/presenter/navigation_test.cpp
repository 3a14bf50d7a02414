// Block and frame commands, the go-to dialog, enabling and running commands by name.
#include <set>
#include <string_view>

#include "browser_fixture.h"

namespace qv::test {
namespace {

// Five blocks; block n's single set holds n textures whose first pixel is 16n + frame.
class NavigationTest : public BrowserTest {
 protected:
  // The pixel seed for block 3, frame 2 is 16 × 3 + 2 = 50.
  void SetUp() override {
    std::vector<Bytes> blocks;
    for (int n = 1; n <= 5; ++n) {
      std::vector<std::uint8_t> seeds;
      for (int f = 1; f <= n; ++f) seeds.push_back(std::uint8_t(16 * n + f));
      blocks.push_back(PlainSet(seeds));
    }
    // Blocks 1 to 3 form one group and blocks 4 and 5 another.
    WriteGame({{blocks[0], blocks[1], blocks[2]}, {blocks[3], blocks[4]}});
    OpenPackage();
  }

  void ExpectAt(int block, int frame) {
    EXPECT_EQ(state().currentBlock, block);
    EXPECT_EQ(state().currentFrame, frame);
    // Also checking the shown pixel catches a case where the counters moved but the picture did
    // not.
    EXPECT_EQ(FirstPixel(), 16 * block + frame);
  }

  // Replaces the current frame with a 4 × 4 BMP whose pixels start with `blue`.
  void ImportPlain(std::uint8_t blue) {
    // All bytes are 0x80 except the first, so `FirstPixel` returns `blue`. Each value gets its own
    // file name.
    Bytes px(4 * 4 * 4, 0x80);
    px[0] = blue;
    const auto path = dir / ("in" + std::to_string(blue) + ".bmp");
    WriteBytes(path, MakeBmpFile(px));
    host.openFiles.push_back(path.string());
    browser->Import();
  }

  // Builds a 14-byte file header and a 40-byte info header. The size is fixed at 4 × 4 and 32
  // bits, so `bgra` must hold exactly 64 bytes.
  static Bytes MakeBmpFile(const Bytes& bgra) {
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    // File size, then the pixel data offset, which is 54 because the pixels follow the headers
    // directly.
    Put32(b, 2, std::uint32_t(54 + bgra.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, 4);
    Put32(b, 22, std::uint32_t(-4));  // top-down
    b[26] = 1;
    b[28] = 32;
    b.insert(b.end(), bgra.begin(), bgra.end());
    return b;
  }
};

// The block commands stop at the first and last block rather than wrapping around.
TEST_F(NavigationTest, BlockCommandsStayInRange) {
  ExpectAt(1, 1);
  browser->PreviousBlock();  // at block 1: block 1 again
  ExpectAt(1, 1);
  browser->NextBlock();
  ExpectAt(2, 1);
  browser->LastBlock();
  ExpectAt(5, 1);
  browser->NextBlock();  // at the last block: the same again
  ExpectAt(5, 1);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 5/5  帧 1/5");
  browser->PreviousBlock();
  ExpectAt(4, 1);
  browser->FirstBlock();
  ExpectAt(1, 1);
}

TEST_F(NavigationTest, FrameCommandsStayInRange) {
  browser->LastBlock();
  browser->PreviousFrame();  // at frame 1: frame 1 again
  ExpectAt(5, 1);
  // Six steps from frame 1 would pass frame 5, but the frame stops there.
  for (int i = 0; i < 6; ++i) browser->NextFrame();
  ExpectAt(5, 5);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 5/5  帧 5/5");
  browser->PreviousFrame();
  ExpectAt(5, 4);
  // A new block starts at its first frame.
  browser->PreviousBlock();
  ExpectAt(4, 1);
}

TEST_F(NavigationTest, GoToBlockReadsAndClampsTheNumber) {
  const struct {
    const char* text;
    int block;
  } cases[] = {
      {"1", 1},        {"3", 3},        {"0", 1},           {"", 1},          {"-2", 5},
      {"6", 5},        {"99999", 5},    {"  +4xyz", 4},     {"abc", 1},       {"4294967298", 5},
      {"-4294967297", 5}, {"\t2", 2},   {"2 3", 2},         {"--2", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    browser->FirstBlock();
    host.numbers.push_back(c.text);
    browser->GoToBlock();
    ExpectAt(c.block, 1);
  }
}

TEST_F(NavigationTest, GoToFrameReadsAndClampsTheNumber) {
  browser->LastBlock();
  const struct {
    const char* text;
    int frame;
  } cases[] = {{"3", 3}, {"0", 1}, {"9", 5}, {"-1", 5}, {"", 1}, {"2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    host.numbers.push_back(c.text);
    browser->GoToFrame();
    ExpectAt(5, c.frame);
  }
  // Cancel leaves the frame where it was.
  browser->GoToFrame();
  ExpectAt(5, 2);
}

TEST(ReadNumber, ReadsLikeTheDialogsOwnConversion) {
  EXPECT_EQ(ReadNumber("  -12ab"), -12);
  EXPECT_EQ(ReadNumber("+7"), 7);
  EXPECT_EQ(ReadNumber("x7"), 0);
  // Values out of range saturate to the int limits instead of wrapping.
  EXPECT_EQ(ReadNumber("2147483648"), 2147483647);
  EXPECT_EQ(ReadNumber("-2147483649"), -2147483647 - 1);
  // Only the first 31 characters count.
  EXPECT_EQ(ReadNumber(std::string(30, ' ') + "9"), 9);
  EXPECT_EQ(ReadNumber(std::string(31, ' ') + "9"), 0);
  // With 30 spaces only one character is left inside the 31, so "98" reads as 9.
  EXPECT_EQ(ReadNumber(std::string(30, ' ') + "98"), 9);
  // 0 becomes 1, a negative value becomes the count, and anything above the count becomes the
  // count.
  EXPECT_EQ(ClampGoTo(0, 7), 1);
  EXPECT_EQ(ClampGoTo(-1, 7), 7);
  EXPECT_EQ(ClampGoTo(8, 7), 7);
  EXPECT_EQ(ClampGoTo(7, 7), 7);
}

TEST_F(NavigationTest, LeavingAModifiedBlockWritesItsPack) {
  browser->NextBlock();
  ImportPlain(0xA1);
  EXPECT_EQ(FirstPixel(), 0xA1);
  EXPECT_TRUE(state().canSave);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 2/5  帧 1/2");
  // Frame commands keep the edit in memory only.
  browser->NextFrame();
  browser->PreviousFrame();
  // Moving between frames does not write the block's pack.
  EXPECT_FALSE(std::filesystem::exists(PackOf(2)));
  EXPECT_EQ(FirstPixel(), 0xA1);

  // Leaving the edited block writes its pack before block 3 loads.
  browser->NextBlock();
  EXPECT_TRUE(std::filesystem::exists(PackOf(2)));
  EXPECT_TRUE(state().canSave);  // the pack enables Save on every block
  browser->PreviousBlock();
  EXPECT_EQ(state().currentBlock, 2);
  EXPECT_EQ(FirstPixel(), 0xA1);  // shown from the pack
  // The reloaded block counts as unmodified because its edit now lives in the pack.
  EXPECT_FALSE(session->tree.root.modified);
}

TEST_F(NavigationTest, NextOnTheLastBlockWritesTheEditAndShowsItFromThePack) {
  browser->LastBlock();
  ImportPlain(0xB2);
  // There is no later block, but the command still writes the pack and reloads block 5 from it.
  browser->NextBlock();
  EXPECT_TRUE(std::filesystem::exists(PackOf(5)));
  EXPECT_EQ(state().currentBlock, 5);
  EXPECT_EQ(FirstPixel(), 0xB2);
}

TEST_F(NavigationTest, CancelledGoToKeepsTheEditInMemory) {
  ImportPlain(0xC3);
  // No number is queued. A cancelled jump neither leaves the block nor writes its pack.
  browser->GoToBlock();  // the host cancels
  EXPECT_FALSE(std::filesystem::exists(PackOf(1)));
  EXPECT_TRUE(session->tree.root.modified);
  EXPECT_EQ(FirstPixel(), 0xC3);
}

TEST_F(NavigationTest, AFailedPackWriteKeepsTheBlockAndItsEdit) {
  ImportPlain(0xD4);
  // Makes creating the first temp pack fail. The browser then stays on block 1 with the edit still
  // in memory.
  files.failCreateIn = tool / "temppacks" / "DATA0.VLK";
  browser->NextBlock();
  EXPECT_EQ(host.Texts().back(), kTempPackWriteFailedText);
  EXPECT_EQ(state().currentBlock, 1);
  EXPECT_TRUE(session->tree.root.modified);
  EXPECT_EQ(FirstPixel(), 0xD4);
  // With the failure removed, the same command writes the pack and moves on.
  files.failCreateIn.reset();
  browser->NextBlock();
  EXPECT_EQ(state().currentBlock, 2);
  EXPECT_TRUE(std::filesystem::exists(PackOf(1)));
}

TEST_F(NavigationTest, EnablingFollowsTheState) {
  const Command frameCommands[] = {Command::Import, Command::Export, Command::NextFrame, Command::PreviousFrame,
                                   Command::GoToFrame};
  const Command blockCommands[] = {Command::NextBlock, Command::PreviousBlock, Command::FirstBlock,
                                   Command::LastBlock,  Command::GoToBlock,     Command::BatchImport,
                                   Command::BatchExport};
  for (Command c : frameCommands) EXPECT_TRUE(browser->IsEnabled(c)) << FindCommand(c).name;
  for (Command c : blockCommands) EXPECT_TRUE(browser->IsEnabled(c)) << FindCommand(c).name;
  for (Command c : {Command::Open, Command::Exit, Command::About, Command::BatchG1lToOgg, Command::BatchOggToG1l})
    EXPECT_TRUE(browser->IsEnabled(c)) << FindCommand(c).name;
  // On a fresh package, Save and Restore stay off until there is an edit. Forced import is off
  // because block 1 is not a portrait block.
  EXPECT_FALSE(browser->IsEnabled(Command::Save));
  EXPECT_FALSE(browser->IsEnabled(Command::Restore));
  EXPECT_FALSE(browser->IsEnabled(Command::ChangeFolder));
  EXPECT_FALSE(browser->IsEnabled(Command::ForcedImport));
  // Whether ChangeFolder is enabled follows the display flag alone.
  browser->display().changeFolderEnabled = true;
  EXPECT_TRUE(browser->IsEnabled(Command::ChangeFolder));

  // After `ResetView` no package is in view, so every frame and block command is disabled.
  browser->ResetView();
  for (Command c : frameCommands) EXPECT_FALSE(browser->IsEnabled(c, true)) << FindCommand(c).name;
  for (Command c : blockCommands) EXPECT_FALSE(browser->IsEnabled(c)) << FindCommand(c).name;
  // A disabled command does not run, whichever way it comes.
  host.numbers.push_back("3");
  // `Run` still returns true for a disabled command it handles, but opens no dialog.
  EXPECT_TRUE(browser->Run(Command::GoToBlock));
  EXPECT_EQ(host.numberDialogs, 0);
}

TEST_F(NavigationTest, CommandsRunByName) {
  const struct {
    Command command;
    int block, frame;
  } steps[] = {
      {Command::LastBlock, 5, 1},     {Command::NextFrame, 5, 2},     {Command::NextFrame, 5, 3},
      {Command::PreviousFrame, 5, 2}, {Command::PreviousBlock, 4, 1}, {Command::FirstBlock, 1, 1},
      {Command::NextBlock, 2, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(FindCommand(s.command).name);
    EXPECT_TRUE(browser->Run(s.command));
    ExpectAt(s.block, s.frame);
  }
  // The number is queued before the command that asks for it.
  host.numbers.push_back("4");
  EXPECT_TRUE(browser->Run(Command::GoToBlock));
  ExpectAt(4, 1);
  host.numbers.push_back("3");
  EXPECT_TRUE(browser->Run(Command::GoToFrame));
  ExpectAt(4, 3);
  // The batch worker's loading and showing.
  state().currentBlock = 3;
  browser->LoadCurrentBlock();
  ExpectAt(3, 1);
  state().currentFrame = 2;
  browser->ShowFrame();
  ExpectAt(3, 2);
  // Commands of other windows are left to the front end.
  for (Command c : {Command::Open, Command::ChangeFolder, Command::Exit, Command::About, Command::BatchImport,
                    Command::BatchExport, Command::BatchG1lToOgg, Command::BatchOggToG1l})
    EXPECT_FALSE(browser->Run(c)) << FindCommand(c).name;
}

TEST(CommandTable, EveryCommandHasOneEntryWithTheMenusTexts) {
  // One entry for each of the 21 commands.
  EXPECT_EQ(CommandTable().size(), 21u);
  const CommandInfo& save = FindCommand(Command::Save);
  EXPECT_EQ(save.id, Command::Save);
  EXPECT_EQ(save.menuText, "保存(&S)\tCtrl+S");
  EXPECT_EQ(save.key, "Ctrl+S");
  // Each command once, found by its name.
  std::set<std::string_view> names;
  for (const CommandInfo& info : CommandTable()) {
    // `FindCommand` returns the table entry itself, so the addresses must match. `CommandNamed`
    // maps each name back to its command.
    EXPECT_EQ(&FindCommand(info.id), &info) << info.name;
    EXPECT_EQ(CommandNamed(info.name), info.id) << info.name;
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
  }
  // A text that is not a command name gives no command.
  EXPECT_EQ(CommandNamed("Next Block"), std::nullopt);
}

}  // namespace
}  // namespace qv::test
