// The game folder's rules without any window: stored paths, listed names, the
// listing of a folder built here.
#include <gtest/gtest.h>

#include "shell/game_folder.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

// Trailing slashes are stripped, but never below one character: "//" ends as "/", and an empty
// path stays empty.
TEST(GameFolder, StripTrailingBackslashesKeepsAtLeastOneCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"/games/velk/", "/games/velk"}, {"/games/velk//", "/games/velk"}, {"/games/velk", "/games/velk"},
      {"/", "/"},                      {"//", "/"},                      {"", ""},
      {"a/", "a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripTrailingBackslashes(in), out) << in;
}

TEST(GameFolder, ListedFilesAreTheIndexAndLooseBinAndG1lFiles) {
  // Only the exact-case name "DATA0.VLK" is listed. The ".bin" and ".g1l" endings are taken in any
  // case, and ".bin" alone counts, while "bin" or "a.binx" do not.
  const std::pair<const char*, bool> cases[] = {
      {"DATA0.VLK", true}, {"data0.vlk", false}, {"Data0.VLK", false}, {"DATA1.VLK", false},
      {"x.bin", true},     {"X.BIN", true},      {"y.G1L", true},      {"y.g1L", true},
      {".bin", true},      {"bin", false},       {"in", false},        {"a.bin.txt", false},
      {"a.binx", false},   {"a.g1", false},      {"", false},
  };
  for (const auto& [name, listed] : cases) EXPECT_EQ(IsListedFile(name), listed) << name;
}

// A trailing slash still counts as the folder. A plain file, a missing path or an empty string
// does not.
TEST(GameFolder, ExistingFolderMeansAFolder) {
  TempFolder temp;
  WriteFile(temp / "file.bin", std::string("x"));
  EXPECT_TRUE(IsExistingFolder(temp.path().string()));
  EXPECT_TRUE(IsExistingFolder(temp.path().string() + "/"));
  EXPECT_FALSE(IsExistingFolder((temp / "file.bin").string()));
  EXPECT_FALSE(IsExistingFolder((temp / "missing").string()));
  EXPECT_FALSE(IsExistingFolder(""));
}

// The tree built here holds several traps: an empty folder, a folder with only a .txt, a link from
// a/b back up to a that forms a loop, and a link to a missing target.
TEST(GameFolder, ScanLeavesOutFoldersWithoutListedFilesAndSurvivesLinkLoops) {
  TempFolder temp;
  const auto g = temp.path();
  std::filesystem::create_directories(g / "empty");
  std::filesystem::create_directories(g / "texts");
  WriteFile(g / "texts" / "a.txt", std::string("x"));
  std::filesystem::create_directories(g / "a" / "b");
  WriteFile(g / "a" / "b" / "s.g1l", std::string("x"));
  std::filesystem::create_directory_symlink(g / "a", g / "a" / "b" / "up");
  std::filesystem::create_symlink(g / "missing", g / "dangling.bin");

  GameFileNode root;
  EXPECT_TRUE(ScanFolder(g, root));
  // Only "a" and the dangling "dangling.bin" remain. The link still counts by its .bin name.
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].name, "a");
  EXPECT_TRUE(root.children[0].folder);
  ASSERT_EQ(root.children[0].children.size(), 1u);
  const GameFileNode& b = root.children[0].children[0];
  ASSERT_EQ(b.children.size(), 1u);  // the link back up to "a" adds nothing
  EXPECT_EQ(b.children[0].name, "s.g1l");
  EXPECT_EQ(root.children[1].name, "dangling.bin");

  GameFileNode none;
  // A folder with no listed file and a missing folder both give false, leaving the node without
  // children.
  EXPECT_FALSE(ScanFolder(g / "texts", none));
  EXPECT_FALSE(ScanFolder(g / "missing", none));
  EXPECT_TRUE(none.children.empty());
}

}  // namespace
}  // namespace qv::shelltest
