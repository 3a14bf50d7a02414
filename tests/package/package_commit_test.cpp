// The commit record, and what an open finds of a Save cut short.
#include "package/package_commit.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "temp_dir.h"

namespace qv {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
namespace fs = std::filesystem;

// Renames onto the index fail: a commit stops right after its commit point.
class IndexRenameFails : public FileSystem {
 public:
  bool Rename(const fs::path& from, const fs::path& to) override {
    return to.filename() != "DATA0.VLK" && FileSystem::Rename(from, to);
  }
};

class CommitTest : public ::testing::Test {
 protected:
  CommitTest() {
    WriteBytes(game / "DATA0.VLK", {0});
    WriteBytes(game / "DATA1.VLK", {1});
    files = ResolvePackageFiles(plain, game / "DATA0.VLK");
  }
  fs::path Game(const char* name) { return game / name; }
  std::vector<std::pair<fs::path, fs::path>> Swaps() {
    WriteBytes(game / "DATA1.VLK.new", {11});
    WriteBytes(game / "DATA0.VLK.new", {10});
    return {{game / "DATA1.VLK.new", game / "DATA1.VLK"}, {game / "DATA0.VLK.new", game / "DATA0.VLK"}};
  }

  TempDir game, packs;
  FileSystem plain;
  PackageFiles files;
};

TEST_F(CommitTest, ACommitRenamesEverythingAndLeavesNoRecord) {
  bool committed = false;
  ASSERT_TRUE(CommitRenames(plain, files, Swaps(), committed));
  EXPECT_TRUE(committed);
  EXPECT_EQ(ReadBytes(Game("DATA0.VLK")), Bytes{10});
  EXPECT_EQ(ReadBytes(Game("DATA1.VLK")), Bytes{11});
  EXPECT_EQ(std::distance(fs::directory_iterator(game.path()), fs::directory_iterator()), 2);
}

TEST_F(CommitTest, ACommittedSaveIsFinishedByTheNextOpen) {
  IndexRenameFails failing;
  bool committed = false;
  EXPECT_FALSE(CommitRenames(failing, files, Swaps(), committed));
  EXPECT_TRUE(committed);
  EXPECT_EQ(ReadBytes(Game("DATA1.VLK")), Bytes{11});
  EXPECT_EQ(ReadBytes(Game("DATA0.VLK")), Bytes{0});
  // Another Save holds the package: the open leaves everything to it.
  const int lock = plain.LockFolder(game.path(), std::chrono::milliseconds(0));
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Busy);
  plain.Unlock(lock);
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Finished);
  EXPECT_EQ(ReadBytes(Game("DATA0.VLK")), Bytes{10});
  EXPECT_FALSE(fs::exists(files.Journal()));
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Nothing);
  EXPECT_STREQ(RecoveryText(Recovery::Finished), kSaveFinishedText);
  EXPECT_EQ(RecoveryText(Recovery::Nothing), nullptr);
}

// Before the commit point: the new files are thrown away, the old stay, the packs
// stay, and so does a pack being written (another process may be writing it).
TEST_F(CommitTest, AnUncommittedSaveIsUndone) {
  Swaps();
  WriteBytes(game / "DATA0.VLK.part", {3});
  WriteBytes(game / "DATA0.VLK.commit.part", {4});
  fs::create_directories(packs.path());
  WriteBytes(packs / "00000001.sbd", {5});
  WriteBytes(packs / "00000002.sbd.part", {6});
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Undone);
  EXPECT_EQ(ReadBytes(Game("DATA0.VLK")), Bytes{0});
  EXPECT_EQ(ReadBytes(Game("DATA1.VLK")), Bytes{1});
  EXPECT_EQ(std::distance(fs::directory_iterator(game.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::exists(packs / "00000001.sbd"));
  EXPECT_EQ(ReadBytes(packs / "00000002.sbd.part"), Bytes{6});
}

// The pack folder is shared and written without the Save's lock: an open or a Save
// leaves a pack another process is writing alone, and takes away only an unfinished
// pack nobody has touched for kStalePartAge, a killed writer's.
TEST_F(CommitTest, OnlyAStaleUnfinishedPackIsRemoved) {
  fs::create_directories(packs.path());
  WriteBytes(packs / "00000002.sbd.part", {6});
  WriteBytes(packs / "owner.txt.part", {7});
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Nothing);
  const PackageFiles locked = ResolvePackageFiles(plain, game / "DATA0.VLK");
  EXPECT_EQ(RecoverLocked(plain, locked, packs.path()), Recovery::Nothing);
  EXPECT_TRUE(fs::exists(packs / "00000002.sbd.part"));
  EXPECT_TRUE(fs::exists(packs / "owner.txt.part"));

  fs::last_write_time(packs / "00000002.sbd.part",
                      fs::file_time_type::clock::now() - kStalePartAge - std::chrono::minutes(1));
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Nothing);
  EXPECT_FALSE(fs::exists(packs / "00000002.sbd.part"));
  EXPECT_TRUE(fs::exists(packs / "owner.txt.part"));
}

// A record that was never completed is not acted on; it stays for a later look.
TEST_F(CommitTest, AnIncompleteRecordRenamesNothing) {
  Swaps();
  test::WriteText(files.Journal(), "QVCOMMIT 1\n" + std::to_string((game / "DATA1.VLK.new").string().size()) +
                                       "\n" + (game / "DATA1.VLK.new").string() + "\n");
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Failed);
  EXPECT_EQ(ReadBytes(Game("DATA1.VLK")), Bytes{1});
  EXPECT_TRUE(fs::exists(game / "DATA1.VLK.new"));
}

// A ".old" name an earlier version left: removed when it is the data file itself,
// kept when it may be the only old copy.
TEST_F(CommitTest, OldNamesGoOnlyWhenTheyAreTheDataFileItself) {
  fs::create_hard_link(game / "DATA1.VLK", game / "DATA1.VLK.old");
  WriteBytes(game / "DATA2.VLK", {2});
  WriteBytes(game / "DATA2.VLK.old", {22});
  EXPECT_EQ(RecoverInterruptedSave(plain, game / "DATA0.VLK", packs.path()), Recovery::Undone);
  EXPECT_FALSE(fs::exists(game / "DATA1.VLK.old"));
  EXPECT_EQ(ReadBytes(Game("DATA1.VLK")), Bytes{1});
  EXPECT_EQ(ReadBytes(game / "DATA2.VLK.old"), Bytes{22});
}

}  // namespace
}  // namespace qv
