// Save and Restore.
#include "bmp_builder.h"
#include "browser_fixture.h"
#include "package/package_commit.h"
#include "patch/originals_store.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "platform/utf8_path.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Four blocks over two data files; block n holds two 4 × 4 textures with first
// pixels 16n + 1 and 16n + 2.
class SaveTest : public BrowserTest {
 protected:
  void SetUp() override {
    WriteGame({{PlainSet({17, 18}), PlainSet({33, 34})}, {PlainSet({49, 50}), PlainSet({65, 66})}});
    OpenPackage();
  }

  void ImportBlue(std::uint8_t blue) {
    Bytes px(4 * 4 * 4, 0x80);
    px[0] = blue;
    const auto path = dir / ("p" + std::to_string(blue) + ".bmp");
    WriteBytes(path, MakeBmp({4, -4, 32}, px));
    host.openFiles.push_back(path.string());
    browser->Import();
    ASSERT_EQ(FirstPixel(), blue);
  }

  void GoTo(int block, int frame) {
    host.numbers.push_back(std::to_string(block));
    browser->GoToBlock();
    host.numbers.push_back(std::to_string(frame));
    browser->GoToFrame();
  }

  // The first pixel of block n, frame f as a fresh run of the tool reads it.
  int ReadBack(const fs::path& file, int block, int frame) {
    ScriptedHost otherHost;
    FileSystem plain;
    Session other(otherHost, plain, dir / "fresh-tool", &noGame);
    PackageModel otherModel(other);
    Browser reader(otherModel, otherHost);
    reader.OnInitialUpdate();
    other.open.selectedName = file.filename().string();
    other.open.selectedPath = file;
    reader.OpenSelectedFile();
    other.open.currentBlock = block;
    reader.LoadCurrentBlock();
    other.open.currentFrame = frame;
    reader.ShowFrame();
    return otherHost.pixels.empty() ? -1 : otherHost.pixels[0];
  }

  bool AnyPack() const {
    std::error_code ec;
    return fs::exists(tool / "temppacks" / "DATA0.VLK", ec) &&
           !fs::is_empty(tool / "temppacks" / "DATA0.VLK", ec);
  }
};

class SaveStrategyTest : public SaveTest, public ::testing::WithParamInterface<int> {};

TEST_P(SaveStrategyTest, EditsReachTheDataFilesAndThePositionStays) {
  session->settings.packMode = GetParam();
  GoTo(2, 2);
  ImportBlue(0xA2);
  GoTo(3, 1);  // leaves block 2: its pack is written
  ImportBlue(0xB1);
  GoTo(3, 2);
  ImportBlue(0xB2);  // block 3 is still only in memory
  ASSERT_TRUE(browser->IsEnabled(Command::Save));
  host.Clear();

  browser->Save();
  EXPECT_TRUE(host.shown.empty()) << host.Texts().front();
  EXPECT_FALSE(AnyPack());
  EXPECT_EQ(state().currentBlock, 3);
  EXPECT_EQ(state().currentFrame, 2);
  EXPECT_EQ(FirstPixel(), 0xB2);
  EXPECT_EQ(host.title(), "Quorvel:    数据包 3/4  帧 2/2");
  EXPECT_FALSE(state().canSave);
  EXPECT_FALSE(state().canRestore);
  EXPECT_FALSE(state().busy);

  const fs::path index = game / "DATA0.VLK";
  EXPECT_EQ(ReadBack(index, 1, 1), 17);
  EXPECT_EQ(ReadBack(index, 2, 1), 33);
  EXPECT_EQ(ReadBack(index, 2, 2), 0xA2);
  EXPECT_EQ(ReadBack(index, 3, 1), 0xB1);
  EXPECT_EQ(ReadBack(index, 3, 2), 0xB2);
  EXPECT_EQ(ReadBack(index, 4, 2), 66);
}

INSTANTIATE_TEST_SUITE_P(AppendAndFull, SaveStrategyTest, ::testing::Values(2, 0));

// The originals of the blocks a Save replaces are kept first; when they cannot
// be, the Save is refused with that one text and writes nothing.
TEST_F(SaveTest, ASaveThatCannotKeepTheOriginalsWritesNothing) {
  const Bytes index = ReadBytes(game / "DATA0.VLK"), data1 = ReadBytes(game / "DATA1.VLK");
  WriteBytes(tool / "originals", {1});  // a file where the originals' folder belongs
  ImportBlue(0xC3);
  host.Clear();
  browser->Save();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kKeepOriginalsFailedText});
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
  EXPECT_TRUE(fs::exists(PackOf(1)));
  EXPECT_TRUE(state().canSave);

  fs::remove(tool / "originals");
  host.Clear();
  browser->Save();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(ReadBack(game / "DATA0.VLK", 1, 1), 0xC3);
  EXPECT_FALSE(fs::is_empty(tool / "originals"));
}

// A patch found to fit before the Save took its lock is checked again under it:
// an edit another tool saved in between is not overwritten.
TEST_F(SaveTest, APatchOvertakenByAnotherSaveIsNotAppliedOverIt) {
  Store& store = session->store;
  const auto original = ReadStoredBlock(store.files(), store.packageIndex, 1);
  const auto replacement = ReadStoredBlock(store.files(), store.packageIndex, 2);
  ASSERT_TRUE(original && replacement);
  PatchFile patch;
  PatchEntry entry;
  entry.block = 1;
  entry.original = Sha256Of(*original);
  entry.bytes = *replacement;
  entry.replacement = Sha256Of(*replacement);
  patch.entries = {entry};
  const std::vector<EntryFit> fits = CheckPatch(store, patch);
  ASSERT_EQ(fits[0].fit, Fit::Fits);
  ASSERT_TRUE(model->EnsureTempPackFolder());
  ASSERT_TRUE(WritePatchPacks(store, patch, fits, model->TempPackFolderPath()));
  model->NoteTempPack(1, true);

  // Another tool's Save changes block 1 (the first bytes of DATA1.VLK) meanwhile.
  Bytes data1 = ReadBytes(game / "DATA1.VLK");
  data1[original->size() - 1] ^= 0xFF;
  WriteBytes(game / "DATA1.VLK", data1);
  ASSERT_EQ(CheckPatch(store, patch)[0].fit, Fit::Conflict);

  host.Clear();
  browser->Save([&] {
    if (StillFits(store, patch, fits)) return true;
    session->ui().Tell(kPatchOvertakenText);
    return false;
  });
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kPatchOvertakenText});
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
  EXPECT_FALSE(AnyPack());
  EXPECT_FALSE(state().canSave);

  // Unchanged blocks go through as before.
  ReadPackageIndex(store, game / "DATA0.VLK");
  patch.entries[0].original = Sha256Of(*ReadStoredBlock(store.files(), store.packageIndex, 1));
  const std::vector<EntryFit> again = CheckPatch(store, patch);
  ASSERT_TRUE(WritePatchPacks(store, patch, again, model->TempPackFolderPath()));
  model->NoteTempPack(1, true);
  host.Clear();
  browser->Save([&] { return StillFits(store, patch, again); });
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(ReadStoredBlock(store.files(), store.packageIndex, 1), *replacement);
}

TEST_F(SaveTest, LooseFileIsReplacedByItsPack) {
  const fs::path loose = game / "pic.bin";
  fs::copy_file(game / "DATA1.VLK", loose);  // starts with block 1's set
  fs::resize_file(loose, PlainSet({17, 18}).size());
  Open(loose);
  browser->NextFrame();
  ImportBlue(0xC2);
  browser->Save();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(ReadBytes(loose).size(), PlainSet({17, 18}).size());
  EXPECT_EQ(ReadBack(loose, 1, 2), 0xC2);
  EXPECT_EQ(state().currentFrame, 2);
  EXPECT_EQ(FirstPixel(), 0xC2);  // the view shows the saved file
  EXPECT_FALSE(fs::exists(PackOf(1)));
  EXPECT_FALSE(state().canSave);
}

// A loose file's Save replaces the file whole: the first one keeps the file as it
// was, and none goes on without that.
TEST_F(SaveTest, ALooseFileIsKeptWholeBeforeItsFirstSave) {
  const fs::path loose = game / "pic.bin";
  WriteBytes(loose, PlainSet({17, 18}));
  Open(loose);
  ImportBlue(0xC4);
  WriteBytes(tool / "originals", {1});  // a file where the originals' folder belongs
  host.Clear();
  browser->Save();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kKeepOriginalsFailedText});
  EXPECT_EQ(ReadBytes(loose), PlainSet({17, 18}));
  EXPECT_TRUE(fs::exists(PackOf(1)));

  fs::remove(tool / "originals");
  host.Clear();
  browser->Save();
  EXPECT_TRUE(host.shown.empty());
  ImportBlue(0xC5);
  browser->Save();
  EXPECT_EQ(ReadBack(loose, 1, 1), 0xC5);
  OriginalsStore originals(session->files(), tool, loose);
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  EXPECT_TRUE(originals.LooseFile());
  EXPECT_EQ(originals.ReadKept(1), PlainSet({17, 18}));
}

TEST_F(SaveTest, FailedRewriteKeepsThePacksAndReopens) {
  GoTo(2, 1);
  ImportBlue(0xD1);
  GoTo(4, 2);
  ImportBlue(0xD2);
  files.failRenameTo = "DATA0.VLK";  // the index cannot be replaced
  host.Clear();
  browser->Save();
  ASSERT_GE(host.shown.size(), 1u);
  EXPECT_EQ(host.Texts().back(), kSaveFailedText);
  EXPECT_TRUE(fs::exists(PackOf(2)));
  EXPECT_TRUE(fs::exists(PackOf(4)));
  EXPECT_TRUE(state().canSave);
  EXPECT_TRUE(state().canRestore);
  EXPECT_FALSE(state().busy);
  EXPECT_EQ(state().currentBlock, 4);
  EXPECT_EQ(state().currentFrame, 2);
  EXPECT_EQ(FirstPixel(), 0xD2);

  // The next Save finishes the job.
  files.failRenameTo.reset();
  host.Clear();
  browser->Save();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_FALSE(AnyPack());
  EXPECT_EQ(ReadBack(game / "DATA0.VLK", 2, 1), 0xD1);
  EXPECT_EQ(ReadBack(game / "DATA0.VLK", 4, 2), 0xD2);
}

// A game folder the user may not write to (under Program Files) is refused by name
// before anything is kept or written, in the package and for a loose file; the
// edits stay in their packs and the next Save, once the folder takes files, saves.
TEST_F(SaveTest, AGameFolderThatTakesNoFilesIsRefusedBeforeAnythingIsWritten) {
  GoTo(2, 1);
  ImportBlue(0xD3);
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(game)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  const Bytes index = ReadBytes(game / "DATA0.VLK");
  const Bytes data = ReadBytes(game / "DATA1.VLK");
  files.failCreateIn = game;
  host.Clear();
  browser->Save();
  ASSERT_EQ(host.Texts().size(), 1u);
  const std::string text = host.Texts().front();
  EXPECT_EQ(text.rfind("游戏目录 " + PathToUtf8(game) + " 不能写入！", 0), 0u) << text;
  EXPECT_NE(text.find("Program Files"), std::string::npos);
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data);
  EXPECT_FALSE(fs::exists(tool / "originals"));
  EXPECT_TRUE(fs::exists(PackOf(2)));
  EXPECT_TRUE(state().canSave);
  EXPECT_EQ(listing(), before);  // no probe file stays behind

  files.failCreateIn.reset();
  host.Clear();
  browser->Save();
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(ReadBack(game / "DATA0.VLK", 2, 1), 0xD3);
}

// A full rewrite cut short past its commit point (its last rename failed) is
// finished by the next open of the game, which tells the user once.
TEST_F(SaveTest, AnInterruptedSaveIsFinishedByTheNextOpen) {
  session->settings.packMode = 0;
  ImportBlue(0xC1);
  files.failRenameTo = "DATA0.VLK";
  browser->Save();
  EXPECT_TRUE(fs::exists(game / "DATA0.VLK.commit"));
  EXPECT_TRUE(fs::exists(PackOf(1)));
  files.failRenameTo.reset();
  Start();
  host.Clear();
  OpenPackage();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kSaveFinishedText});
  EXPECT_FALSE(fs::exists(game / "DATA0.VLK.commit"));
  EXPECT_EQ(ReadBack(game / "DATA0.VLK", 1, 1), 0xC1);
  EXPECT_EQ(ReadBack(game / "DATA0.VLK", 3, 1), 49);
  host.Clear();
  OpenPackage();
  EXPECT_TRUE(host.Texts().empty());
}

TEST_F(SaveTest, FailedCopyOverALooseFileKeepsItsPack) {
  const fs::path loose = game / "pic.bin";
  WriteBytes(loose, PlainSet({17, 18}));
  Open(loose);
  ImportBlue(0xE1);
  files.failRenameTo = "pic.bin";
  browser->Save();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{kSaveFailedText});
  EXPECT_EQ(ReadBytes(loose), PlainSet({17, 18}));
  EXPECT_TRUE(fs::exists(PackOf(1)));
  EXPECT_TRUE(state().canSave);
  EXPECT_EQ(FirstPixel(), 17);  // a loose file shows itself; the edit waits in its pack
}

TEST_F(SaveTest, RestoreThrowsAwayEveryPackOfTheFile) {
  const Bytes index = ReadBytes(game / "DATA0.VLK"), data2 = ReadBytes(game / "DATA2.VLK");
  GoTo(1, 2);
  ImportBlue(0xF1);
  GoTo(3, 2);
  ImportBlue(0xF2);
  browser->Restore();
  EXPECT_FALSE(AnyPack());
  EXPECT_FALSE(fs::exists(PackOf(1)));
  EXPECT_EQ(state().currentBlock, 3);
  EXPECT_EQ(state().currentFrame, 2);
  EXPECT_EQ(FirstPixel(), 50);
  EXPECT_FALSE(state().canSave);
  EXPECT_FALSE(state().canRestore);
  EXPECT_FALSE(session->tree.root.modified);
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA2.VLK"), data2);
  browser->FirstBlock();
  EXPECT_EQ(FirstPixel(), 17);
}

TEST_F(SaveTest, RestoreOnABlockWithoutFramesShowsNothing) {
  WriteGame({{PlainSet({17}), blk::Pattern(64, 3)}});
  OpenPackage();
  ImportBlue(0x99);
  browser->NextBlock();
  ASSERT_TRUE(browser->IsEnabled(Command::Restore));
  const int pictures = host.pictureCount;
  EXPECT_TRUE(browser->Run(Command::Restore));
  EXPECT_EQ(host.pictureCount, pictures);
  EXPECT_EQ(host.view, ScriptedHost::View::Nothing);
  EXPECT_EQ(state().currentFrame, 0);
  EXPECT_FALSE(fs::exists(PackOf(1)));
}

}  // namespace
}  // namespace qv::test
