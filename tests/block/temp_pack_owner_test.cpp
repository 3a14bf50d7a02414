// Which game a folder of temporary packs belongs to: the record, how a folder is
// judged for the opened file, claiming it and settling it after a save.
#include <gtest/gtest.h>

#include <algorithm>

#include "block/temp_pack_owner.h"
#include "package_builder.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace qv {
namespace {

using namespace test;

class TempPackOwnerTest : public ::testing::Test {
 protected:
  TempPackOwnerTest() {
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    WriteBytes(gameA(), IndexImage({{0, 10, 10, 1}, {32, 20, 20, 2}}));
    WriteBytes(gameB(), IndexImage({{0, 10, 10, 1}, {32, 20, 20, 2}}));
  }
  std::filesystem::path gameA() const { return dir / "a" / "DATA0.VLK"; }
  std::filesystem::path gameB() const { return dir / "b" / "DATA0.VLK"; }
  std::filesystem::path folder() const { return dir / "temppacks" / "DATA0.VLK"; }
  TempPackOwner Owner(const std::filesystem::path& p) {
    auto owner = OwnerOfFile(files, p);
    EXPECT_TRUE(owner) << p;
    return owner.value_or(TempPackOwner{});
  }
  void LeavePack(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%.8d.sbd", index);
    std::filesystem::create_directories(folder());
    WriteBytes(folder() / name, {1, 2, 3});
  }
  PackFolderOwner Check(const std::filesystem::path& game) {
    return CheckTempPackFolder(files, folder(), OwnerOfFile(files, game)).owner;
  }

  TempDir dir;
  FileSystem files;
};

TEST_F(TempPackOwnerTest, OwnerTellsGamesApartByPathSizeAndLeadingRecords) {
  const TempPackOwner a = Owner(gameA());
  EXPECT_EQ(a.file, std::filesystem::weakly_canonical(gameA()).string());
  EXPECT_EQ(a.size, 96u);
  EXPECT_NE(a, Owner(gameB()));  // same bytes, another folder

  // Another game at the same path: a record's last field differs, or one more record.
  TempPackOwner before = a;
  WriteBytes(gameA(), IndexImage({{0, 10, 10, 7}, {32, 20, 20, 2}}));
  EXPECT_NE(Owner(gameA()), before);
  WriteBytes(gameA(), IndexImage({{0, 10, 10, 1}, {32, 20, 20, 2}, {64, 1, 1, 3}}));
  EXPECT_NE(Owner(gameA()), before);
  // The same game after a Save by another tool folder (offsets and sizes moved):
  // still the owner of its packs.
  WriteBytes(gameA(), IndexImage({{0, 10, 10, 1}, {64, 21, 24, 2}}));
  EXPECT_EQ(Owner(gameA()), before);
  EXPECT_FALSE(OwnerOfFile(files, dir / "missing" / "DATA0.VLK"));
}

// A link to the game's index names the real file.
TEST_F(TempPackOwnerTest, OwnerOfALinkIsThatOfItsFile) {
  std::filesystem::create_symlink(gameB(), dir / "link.VLK");
  EXPECT_EQ(Owner(dir / "link.VLK"), Owner(gameB()));
}

TEST_F(TempPackOwnerTest, RecordRoundTripsAndRefusesPartialText) {
  const TempPackOwner odd{"/games/100%\nsure\r/DATA0.VLK", 123456789012ull, 0x00ab12cdu};
  const std::string text = OwnerRecordText(odd);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(ParseOwnerRecord(text), odd);
  EXPECT_EQ(ParseOwnerRecord("crc=00000001\r\nsize=5\r\nfile=/g/DATA0.VLK\r\n"),
            (TempPackOwner{"/g/DATA0.VLK", 5, 1}));
  for (const char* bad : {"", "file=/g\nsize=5\n", "file=/g\nsize=x\ncrc=00000001\n",
                          "file=/g\nsize=5\ncrc=0000001\n", "file=\nsize=5\ncrc=00000001\n",
                          "file=/g%41\nsize=5\ncrc=00000001\n", "file=/g\nsize=5\ncrc=0000000G\n"})
    EXPECT_FALSE(ParseOwnerRecord(bad)) << bad;
}

TEST_F(TempPackOwnerTest, FolderIsJudgedByItsRecordAndItsPacks) {
  // No folder, or packs without a record: as before records existed.
  EXPECT_EQ(Check(gameA()), PackFolderOwner::Unrecorded);
  LeavePack(0);
  EXPECT_EQ(Check(gameA()), PackFolderOwner::Unrecorded);
  EXPECT_EQ(Check(gameB()), PackFolderOwner::Unrecorded);

  ASSERT_TRUE(ClaimTempPackFolder(files, folder(), Owner(gameA())));
  EXPECT_EQ(Check(gameA()), PackFolderOwner::ThisFile);
  const auto other = CheckTempPackFolder(files, folder(), OwnerOfFile(files, gameB()));
  EXPECT_EQ(other.owner, PackFolderOwner::OtherFile);
  EXPECT_EQ(other.recordedFile, Owner(gameA()).file);
  // B may not take a folder that holds A's packs; the record stays A's.
  EXPECT_FALSE(ClaimTempPackFolder(files, folder(), Owner(gameB())));
  EXPECT_EQ(Check(gameA()), PackFolderOwner::ThisFile);

  // A record left without packs hands the folder to whoever comes next.
  std::filesystem::remove(folder() / "00000000.sbd");
  EXPECT_EQ(Check(gameB()), PackFolderOwner::ThisFile);
  EXPECT_TRUE(ClaimTempPackFolder(files, folder(), Owner(gameB())));
  LeavePack(3);
  EXPECT_EQ(Check(gameA()), PackFolderOwner::OtherFile);

  // A record that cannot be read, beside packs, belongs to nobody known.
  WriteText(folder() / kOwnerRecordName, "garbage");
  const auto unknown = CheckTempPackFolder(files, folder(), OwnerOfFile(files, gameB()));
  EXPECT_EQ(unknown.owner, PackFolderOwner::OtherFile);
  EXPECT_EQ(unknown.recordedFile, "");
  EXPECT_FALSE(ClaimTempPackFolder(files, folder(), Owner(gameB())));
}

TEST_F(TempPackOwnerTest, SettlingRemovesTheRecordWithTheLastPackOrRenewsIt) {
  LeavePack(1);
  ASSERT_TRUE(ClaimTempPackFolder(files, folder(), Owner(gameA())));
  // The save rewrote the index, but a pack could not be deleted: still A's.
  WriteBytes(gameA(), IndexImage({{0, 12, 12, 1}, {32, 20, 20, 2}}));
  EXPECT_EQ(Check(gameA()), PackFolderOwner::ThisFile);
  EXPECT_TRUE(SettleTempPackFolder(files, folder(), OwnerOfFile(files, gameA())));
  EXPECT_EQ(Check(gameA()), PackFolderOwner::ThisFile);

  std::filesystem::remove(folder() / "00000001.sbd");
  EXPECT_TRUE(SettleTempPackFolder(files, folder(), OwnerOfFile(files, gameA())));
  EXPECT_FALSE(std::filesystem::exists(folder() / kOwnerRecordName));
  EXPECT_EQ(Check(gameB()), PackFolderOwner::Unrecorded);
}

}  // namespace
}  // namespace qv
