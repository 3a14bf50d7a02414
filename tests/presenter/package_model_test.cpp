// The package model on its own, as the command line and the batch procedures use
// it: opening and loading read only, and say what they found.
#include "browser_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Block 1: a set of two textures; block 2: a sound; block 3: a texture set whose
// table lies far beyond its bytes (damaged); block 4: raw bytes, no frames.
class PackageModelTest : public BrowserTest {
 protected:
  void SetUp() override {
    Bytes damaged = PlainSet({5, 6});
    blk::PutWord(damaged, blk::kSetCountAt, 5000);
    WriteGame({{PlainSet({0x10, 0x20}), SoundBlock(Bytes(40, 7)), damaged, blk::Pattern(64, 1)}});
    host.shown.clear();
    host.titles.clear();
    host.statuses.clear();
  }

  // Block n loaded by the model alone; what it said.
  const char* Load(int n) {
    state().currentBlock = n;
    return model->LoadCurrentBlock();
  }
};

TEST_F(PackageModelTest, OpenAndLoadReadOnlyAndShowNothing) {
  fs::create_directories(tool / "Cache");
  WriteBytes(tool / "Cache" / "kept", {1});
  fs::permissions(game / "DATA0.VLK", fs::perms::owner_read);
  state().selectedName = "DATA0.VLK";
  state().selectedPath = game / "DATA0.VLK";

  EXPECT_EQ(model->Open(), nullptr);
  EXPECT_EQ(state().blockCount, 4);
  EXPECT_TRUE(state().fileOpen);
  struct Case {
    int block;
    int frames, sounds;
    const char* said;
  };
  for (const Case& c : {Case{1, 2, 0, nullptr}, Case{2, 1, 1, nullptr}, Case{3, 0, 0, kBlockDamagedText},
                        Case{4, 0, 0, nullptr}, Case{3, 0, 0, kBlockDamagedText}}) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(Load(c.block), c.said);
    EXPECT_EQ(state().frameCount, c.frames);
    EXPECT_EQ(state().soundCount, c.sounds);
    EXPECT_EQ(state().currentFrame, c.frames ? 1 : 0);
    EXPECT_EQ(state().frameShown, c.frames > 0);
  }
  // The damage is told once per open, through the Ui; nothing is shown or played.
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kBlockDamagedText});
  EXPECT_TRUE(host.titles.empty());
  EXPECT_TRUE(host.statuses.empty());
  EXPECT_EQ(host.pictureCount, 0);
  EXPECT_EQ(host.view, ScriptedHost::View::Background);  // as the start-up left it

  EXPECT_TRUE(fs::exists(tool / "Cache" / "kept"));
  EXPECT_EQ(fs::status(game / "DATA0.VLK").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(fs::exists(tool / "Plugins" / "temp.ogg"));
  fs::permissions(game / "DATA0.VLK", fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PackageModelTest, AnIndexWithoutBlocksIsSaidOnlyWhenTheFileExists) {
  WriteGame({});
  state().selectedName = "DATA0.VLK";
  state().selectedPath = game / "DATA0.VLK";
  EXPECT_STREQ(model->Open(), kEmptyIndexText);
  EXPECT_FALSE(state().fileOpen);
  EXPECT_EQ(state().currentBlock, 0);

  state().selectedPath = game / "gone" / "DATA0.VLK";
  EXPECT_EQ(model->Open(), nullptr);
  EXPECT_EQ(state().blockCount, 0);
}

}  // namespace
}  // namespace qv::test
