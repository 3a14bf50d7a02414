// The command line's file system: temporary packs flushed and renamed aside, many
// at once, and removals of many files at once.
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

TEST(CliFileSystemTest, DeferredPacksAllCarryTheirNamesAndBytesOnceTheDeferralEnds) {
  test::TempDir tool;
  const fs::path folder = tool.path() / "temppacks" / "DATA0.VLK";
  fs::create_directories(folder);
  CliFileSystem files(tool.path());
  files.DeferPackFlushes(true);
  constexpr int kPacks = 40;  // more than the flushers, so they take turns
  for (int i = 0; i < kPacks; ++i)
    ASSERT_TRUE(WritePack(files, folder / (std::to_string(i) + ".sbd"), "pack " + std::to_string(i)));
  files.DeferPackFlushes(false);
  for (int i = 0; i < kPacks; ++i) {
    const fs::path pack = folder / (std::to_string(i) + ".sbd");
    EXPECT_EQ(ReadText(pack), "pack " + std::to_string(i));
    EXPECT_FALSE(fs::exists(pack.string() + ".part"));
  }
  EXPECT_TRUE(files.TakeFailedPacks().empty());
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
