#include "platform/files.h"

#include <gtest/gtest.h>

#include <thread>

#include "temp_dir.h"

namespace qv {
namespace {

using test::ReadBytes;
using test::TempDir;

TEST(ReadWholeFile, AddsZeroedSpareBytes) {
  TempDir dir;
  test::WriteBytes(dir / "f", {1, 2, 3});
  auto r = ReadWholeFile(DefaultFileSystem(), dir / "f", 5);
  ASSERT_EQ(r.status, ReadFileStatus::Ok);
  EXPECT_EQ(r.size, 3u);
  ASSERT_EQ(r.bytes.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.data(), r.bytes.data() + 8),
            (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadWholeFile(DefaultFileSystem(), dir / "none").status, ReadFileStatus::CannotOpen);
}

// Fails the rename step, as a full disk or a vanished folder would.
class FailingRename : public FileSystem {
 public:
  bool Rename(const std::filesystem::path&, const std::filesystem::path&) override { return false; }
};

TEST(WriteFileReplacing, ReplacesWholeOrNotAtAll) {
  TempDir dir;
  auto target = dir / "pack.sbd";
  test::WriteBytes(target, {9, 9});
  ASSERT_TRUE(WriteFileReplacing(DefaultFileSystem(), target, "abc", 3));
  EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

  FailingRename failing;
  EXPECT_FALSE(WriteFileReplacing(failing, target, "zzzz", 4));
  EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file left behind";
}

// One holder at a time, in one process as across processes; a waiter gets the
// lock as soon as the holder lets go, and gives up after its wait.
TEST(LockFolder, ExcludesOtherHoldersForABoundedWait) {
  TempDir dir;
  FileSystem fs;
  const int first = fs.LockFolder(dir.path(), std::chrono::milliseconds(0));
  ASSERT_GE(first, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fs.LockFolder(dir.path(), std::chrono::milliseconds(100)), FileSystem::kLockBusy);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fs.Unlock(first);
  });
  const int second = fs.LockFolder(dir.path(), std::chrono::seconds(10));
  release.join();
  EXPECT_GE(second, 0);
  fs.Unlock(second);
  EXPECT_EQ(fs.LockFolder(dir / "none", std::chrono::milliseconds(0)), FileSystem::kLockFailed);
}

TEST(ResolveLinks, FollowsALinkToItsFile) {
  TempDir real, links;
  test::WriteBytes(real / "DATA0.VLK", {1});
  std::filesystem::create_symlink(real / "DATA0.VLK", links / "DATA0.VLK");
  std::filesystem::create_directory_symlink(real.path(), links / "folder");
  FileSystem fs;
  const auto canonical = std::filesystem::canonical(real.path());
  EXPECT_EQ(fs.ResolveLinks(links / "DATA0.VLK"), canonical / "DATA0.VLK");
  EXPECT_EQ(fs.ResolveLinks(links / "folder" / "DATA0.VLK"), links / "folder" / "DATA0.VLK");
  // A name that does not exist yet; a relative name is made absolute.
  EXPECT_EQ(fs.ResolveLinks(links / "DATA1.VLK"), links / "DATA1.VLK");
  EXPECT_EQ(fs.ResolveLinks("DATA1.VLK"), std::filesystem::current_path() / "DATA1.VLK");
  EXPECT_TRUE(fs.SyncFolder(real.path()));
  EXPECT_FALSE(fs.SyncFolder(real / "none"));
}

}  // namespace
}  // namespace qv
