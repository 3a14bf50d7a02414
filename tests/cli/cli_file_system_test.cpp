// The command line's file system: temporary packs flushed and renamed aside, many
// at once, and removals of many files at once.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_file_system.h"
#include "temp_dir.h"

namespace qv::cli {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a pack as SaveTempPack does: "<pack>.part", flushed, closed, renamed.
bool WritePack(FileSystem& files, const fs::path& pack, const std::string& text) {
  fs::path part = pack;
  part += ".part";
  const int fd = files.Create(part);
  if (fd < 0) return false;
  const bool ok = files.WriteAt(fd, text.data(), text.size(), 0) && files.Sync(fd);
  files.Close(fd);
  return ok && files.Rename(part, pack);
}

std::string PackName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "%.8d.sbd", index);
  return name;
}

// A tool folder with a pack folder, its packs' flushes deferred.
class DeferredPacksTest : public ::testing::Test {
 protected:
  DeferredPacksTest() : folder(tool.path() / "temppacks" / "DATA0.VLK"), files(tool.path()) {
    fs::create_directories(folder);
    files.DeferPackFlushes(true);
  }
  test::TempDir tool;
  const fs::path folder;
  CliFileSystem files;
};

TEST_F(DeferredPacksTest, AllCarryTheirNamesAndBytesOnceTheDeferralEnds) {
  constexpr int kPacks = 40;  // more than the flushers, so they take turns
  for (int i = 0; i < kPacks; ++i)
    ASSERT_TRUE(WritePack(files, folder / PackName(i), "pack " + std::to_string(i)));
  files.DeferPackFlushes(false);
  for (int i = 0; i < kPacks; ++i) {
    const fs::path pack = folder / PackName(i);
    EXPECT_EQ(ReadText(pack), "pack " + std::to_string(i));
    EXPECT_FALSE(fs::exists(pack.string() + ".part"));
  }
  EXPECT_TRUE(files.TakeFailedPacks().empty());
}

// The folder's owner record is read before every pack and rewritten now and then:
// it is written at once, never left to the flushers, so reading it back needs no
// wait and writing it twice running cannot race its own rename.
TEST_F(DeferredPacksTest, TheOwnerRecordBesideThemIsWrittenAtOnce) {
  ASSERT_TRUE(WritePack(files, folder / PackName(0), "pack"));
  for (const std::string text : {"file=a\n", "file=b\n"}) {
    ASSERT_TRUE(WriteFileReplacing(files, folder / "owner.txt", text.data(), text.size()));
    EXPECT_EQ(ReadText(folder / "owner.txt"), text);
    EXPECT_TRUE(files.Exists(folder / "owner.txt"));
  }
  files.DeferPackFlushes(false);
  EXPECT_TRUE(files.TakeFailedPacks().empty());
  EXPECT_EQ(ReadText(folder / PackName(0)), "pack");
  EXPECT_FALSE(fs::exists(folder / "owner.txt.part"));
}

TEST(CliFileSystemTest, RemoveEachSaysForEveryPathWhetherItWasRemoved) {
  test::TempDir tool;
  CliFileSystem files(tool.path());
  std::vector<fs::path> paths;
  std::vector<bool> expected;
  for (int i = 0; i < 50; ++i) {
    paths.push_back(tool.path() / (std::to_string(i) + ".sbd"));
    // Every third file is missing.
    const bool made = i % 3 != 0;
    if (made) std::ofstream(paths.back()) << i;
    expected.push_back(made);
  }
  EXPECT_EQ(files.RemoveEach(paths), expected);
  for (const auto& path : paths) EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(files.RemoveEach({}).empty());
}

}  // namespace
}  // namespace qv::cli
