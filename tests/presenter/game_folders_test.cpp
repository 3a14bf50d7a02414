// One tool folder, several games: temporary packs stay with the game they were made
// for, and each package is read in its own byte order.
#include "bmp_builder.h"
#include "browser_fixture.h"
#include "block/temp_pack_owner.h"
#include "model/texts.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Two game folders with the same bytes (two installs of one game), four blocks of
// two 4 × 4 textures each; block n's first pixel is 16n + 1.
class TwoGamesTest : public BrowserTest {
 protected:
  void SetUp() override {
    gameB = dir / "gameB";
    fs::create_directories(gameB);
    const std::vector<std::vector<Bytes>> blocks = {{PlainSet({17, 18}), PlainSet({33, 34})},
                                                    {PlainSet({49, 50}), PlainSet({65, 66})}};
    WriteGame(blocks);
    WritePackage(gameB, blocks);
    originalB = Snapshot(gameB);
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

  static std::map<std::string, Bytes> Snapshot(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
  }

  fs::path packs() const { return tool / "temppacks" / "DATA0.VLK"; }
  std::string OtherGameText(const fs::path& index) const {
    std::string text = kOtherGamePacksText;
    return text.replace(text.find("%s"), 2, fs::weakly_canonical(index).string());
  }

  fs::path gameB;
  std::map<std::string, Bytes> originalB;
};

TEST_F(TwoGamesTest, AnEditLeftInOneGameNeverReachesTheOther) {
  OpenPackage();
  ImportBlue(0xA1);
  browser->NextBlock();  // block 1 goes to its pack, unsaved
  ASSERT_TRUE(fs::exists(packs() / "00000000.sbd"));
  const Bytes pack = ReadBytes(packs() / "00000000.sbd");

  // Game B, in the same run: told once, its own blocks, nothing to save or restore,
  // nothing to import.
  host.Clear();
  Open(gameB / "DATA0.VLK");
  EXPECT_EQ(host.Texts(), std::vector<std::string>{OtherGameText(game / "DATA0.VLK")});
  EXPECT_EQ(FirstPixel(), 17);
  EXPECT_FALSE(state().canSave);
  EXPECT_FALSE(state().canRestore);
  for (Command c : {Command::Save, Command::Restore, Command::Import, Command::BatchImport})
    EXPECT_FALSE(browser->IsEnabled(c)) << FindCommand(c).name;
  EXPECT_TRUE(browser->IsEnabled(Command::Export));
  EXPECT_TRUE(browser->IsEnabled(Command::BatchExport));
  browser->NextBlock();
  browser->FirstBlock();
  EXPECT_EQ(FirstPixel(), 17);
  EXPECT_EQ(host.Texts().size(), 1u);  // once per open
  // Even called directly, B merges nothing, deletes nothing and writes no pack.
  EXPECT_FALSE(model->CommitTempPacks());
  EXPECT_EQ(Snapshot(gameB), originalB);
  EXPECT_EQ(ReadBytes(packs() / "00000000.sbd"), pack);
  EXPECT_FALSE(model->EnsureTempPackFolder());

  // A fresh run that opens B first is told the same and leaves A's pack alone.
  Start();
  host.Clear();
  Open(gameB / "DATA0.VLK");
  EXPECT_EQ(host.Texts(), std::vector<std::string>{OtherGameText(game / "DATA0.VLK")});
  EXPECT_EQ(ReadBytes(packs() / "00000000.sbd"), pack);

  // Back in A: its edit is there and is saved into A alone.
  host.Clear();
  OpenPackage();
  EXPECT_TRUE(host.Texts().empty());
  EXPECT_EQ(FirstPixel(), 0xA1);
  ASSERT_TRUE(state().canSave);
  browser->Save();
  EXPECT_EQ(FirstPixel(), 0xA1);
  EXPECT_EQ(Snapshot(gameB), originalB);
  EXPECT_FALSE(fs::exists(packs() / "00000000.sbd"));
  EXPECT_FALSE(fs::exists(packs() / kOwnerRecordName));

  // With A's packs gone, B edits and saves as usual.
  Open(gameB / "DATA0.VLK");
  EXPECT_TRUE(host.Texts().empty());
  ImportBlue(0xB2);
  browser->Save();
  EXPECT_EQ(FirstPixel(), 0xB2);
  EXPECT_NE(Snapshot(gameB), originalB);
}

TEST_F(TwoGamesTest, RestoreInTheOwningGameFreesTheFolder) {
  OpenPackage();
  ImportBlue(0xA3);
  browser->NextBlock();
  Open(gameB / "DATA0.VLK");
  ASSERT_TRUE(model->TempPacksOfOtherGame());

  OpenPackage();
  ASSERT_TRUE(state().canRestore);
  browser->Restore();
  EXPECT_FALSE(fs::exists(packs() / "00000000.sbd"));
  EXPECT_FALSE(fs::exists(packs() / kOwnerRecordName));
  host.Clear();
  Open(gameB / "DATA0.VLK");
  EXPECT_FALSE(model->TempPacksOfOtherGame());
  EXPECT_TRUE(host.Texts().empty());
}

TEST_F(TwoGamesTest, PacksOfAnotherGameThatArriveAfterTheOpenAreLeftAlone) {
  Open(gameB / "DATA0.VLK");
  ImportBlue(0xB5);
  // Meanwhile another run of the tool leaves an edit of A in the shared folder.
  const auto ownerA = OwnerOfFile(files, game / "DATA0.VLK");
  ASSERT_TRUE(ownerA && ClaimTempPackFolder(files, packs(), *ownerA));
  const Bytes packA = PlainSet({0xA5, 0xA6});
  WriteBytes(packs() / "00000000.sbd", packA);

  // B cannot keep its edit there: told, it stays on the block with the edit in memory.
  host.Clear();
  browser->NextBlock();
  EXPECT_EQ(host.Texts(), std::vector<std::string>{OtherGameText(game / "DATA0.VLK")});
  EXPECT_EQ(state().currentBlock, 1);
  EXPECT_TRUE(session->tree.root.modified);
  EXPECT_EQ(FirstPixel(), 0xB5);
  EXPECT_TRUE(model->TempPacksOfOtherGame());
  EXPECT_FALSE(browser->IsEnabled(Command::Import));
  EXPECT_EQ(ReadBytes(packs() / "00000000.sbd"), packA);
  EXPECT_EQ(Snapshot(gameB), originalB);
}

TEST_F(TwoGamesTest, APackFolderWithoutARecordIsTakenAsBefore) {
  // Left by a version that wrote no record: it belongs to whoever opens it.
  LeavePack("DATA0.VLK", 2, PlainSet({0x99, 0x98}));
  Open(gameB / "DATA0.VLK");
  EXPECT_TRUE(host.Texts().empty());
  EXPECT_TRUE(state().canSave);
  browser->NextBlock();
  EXPECT_EQ(FirstPixel(), 0x99);
  // B's first pack makes the folder B's, the old pack with it.
  ImportBlue(0xB4);
  browser->FirstBlock();
  const auto owner = CheckTempPackFolder(files, packs(), OwnerOfFile(files, gameB / "DATA0.VLK"));
  EXPECT_EQ(owner.owner, PackFolderOwner::ThisFile);
  browser->Save();
  EXPECT_FALSE(fs::exists(packs() / "00000001.sbd"));
  browser->NextBlock();
  EXPECT_EQ(FirstPixel(), 0xB4);
  // A never saw either edit.
  OpenPackage();
  browser->NextBlock();
  EXPECT_EQ(FirstPixel(), 33);
}

TEST_F(BrowserTest, LittleEndianPackageAfterABigEndianOneReadsInItsOwnOrder) {
  const fs::path big = dir / "big";
  fs::create_directories(big);
  blk::Texture t = Plain(2, 2, 0x61);
  blk::Texture u = Plain(2, 2, 0x62);
  WritePackage(big, {{blk::TextureSet({t.bytes(true)}, true), blk::TextureSet({u.bytes(true)}, true)}}, true);
  WriteGame({{PlainSet({0x71}), PlainSet({0x72})}, {PlainSet({0x73})}});

  Open(big / "DATA0.VLK");
  EXPECT_TRUE(session->store.packageBigEndian);
  EXPECT_EQ(state().blockCount, 2);
  EXPECT_EQ(FirstPixel(), 0x61);

  host.Clear();
  OpenPackage();
  EXPECT_FALSE(session->store.packageBigEndian);
  EXPECT_TRUE(host.Texts().empty());
  EXPECT_EQ(state().blockCount, 3);
  EXPECT_EQ(session->store.packageIndex.dataFileCount, 2);
  EXPECT_EQ(FirstPixel(), 0x71);
  browser->LastBlock();
  EXPECT_EQ(FirstPixel(), 0x73);

  // A save writes the records little-endian: a fresh run reads them back.
  Bytes px(4 * 4 * 4, 0x80);
  px[0] = 0xC4;
  WriteBytes(dir / "c4.bmp", MakeBmp({4, -4, 32}, px));
  host.openFiles.push_back((dir / "c4.bmp").string());
  browser->Import();
  browser->Save();
  Start();
  OpenPackage();
  EXPECT_FALSE(session->store.packageBigEndian);
  EXPECT_EQ(state().blockCount, 3);
  browser->LastBlock();
  EXPECT_EQ(FirstPixel(), 0xC4);
  browser->PreviousBlock();
  EXPECT_EQ(FirstPixel(), 0x72);

  // And the big-endian package opened after it is big-endian again.
  Open(big / "DATA0.VLK");
  EXPECT_TRUE(session->store.packageBigEndian);
  browser->NextBlock();
  EXPECT_EQ(FirstPixel(), 0x62);
}

}  // namespace
}  // namespace qv::test
