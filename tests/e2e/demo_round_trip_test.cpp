// The DDS files quorvel-cli exports from a demo game folder, imported again,
// leave every texture as it was: each leaf's bytes, every level of it, as the
// windowed program's controller reads them, and a second export the same files.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block/block_tree.h"
#include "presenter/browser.h"
#include "e2e_support.h"
#include "package/lwc_container.h"
#include "picture/texture_import.h"
#include "scripted_host.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

std::map<std::string, Bytes> FilesOf(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = ReadBytes(e.path());
  return files;
}

// Every frame's leaf bytes (header and all the levels it holds) of every block.
std::map<std::pair<int, int>, Bytes> Leaves(const fs::path& tool, const fs::path& index) {
  ScriptedHost quiet;
  NoGame noGame;
  FileSystem files;
  Session s(quiet, files, tool, &noGame);
  PackageModel m(s);
  Browser b(m, quiet);
  b.OnInitialUpdate();
  s.open.selectedName = index.filename().string();
  s.open.selectedPath = index;
  b.OpenSelectedFile();
  std::map<std::pair<int, int>, Bytes> leaves;
  for (int n = 1; n <= s.open.blockCount; ++n) {
    s.open.currentBlock = n;
    b.LoadCurrentBlock();
    for (std::size_t f = 0; f < s.tree.frames.size(); ++f)
      if (const BlockNode* leaf = FindNode(s.tree, s.tree.frames[f])) {
        const auto bytes = leaf->content();
        leaves[{n, int(f) + 1}] = Bytes(bytes.begin(), bytes.end());
      }
  }
  EXPECT_TRUE(quiet.shown.empty());
  return leaves;
}

TEST(DemoRoundTripTest, ADdsExportImportsBackWithEveryLevel) {
  if (!fs::exists(BuiltToolFolder() / (std::string("quorvel-cli") + kProgramSuffix)))
    GTEST_SKIP() << "quorvel-cli is not built";
  TempDir dir;
  const fs::path tool = dir / "tool", game = dir / "game", first = dir / "first", second = dir / "second";
  for (const auto& f : {tool / "Plugins", first, second}) fs::create_directories(f);
  // A DDS whose levels are short of the header's would need the converter.
  LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, tool / "Plugins" / kConverterName);
  LinkOrCopy(BuiltToolFolder() / "Plugins" / kCodecLibraryName, tool / "Plugins" / kCodecLibraryName);
  auto cli = [&](std::vector<std::string> args) { return RunCli(tool, dir.path(), std::move(args)); };
  const std::string index = (game / "DATA0.VLK").string();

  CliResult r = cli({"make-demo", game.string(), "--blocks", "80", "--seed", "11"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = cli({"info", index, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shapeBefore = r.out;
  const auto leavesBefore = Leaves(tool, index);
  // The demo's 32-bit textures carry mipmap levels too.
  ASSERT_NE(shapeBefore.find("\"format\": 1"), std::string::npos);

  r = cli({"export", index, "--out", first.string(), "--first", "1", "--last", "80", "--format", "dds"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto exported = FilesOf(first);
  ASSERT_GT(exported.size(), 20u);

  r = cli({"import", index, "--from", first.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("帧"), std::string::npos) << r.err;

  r = cli({"info", index, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, shapeBefore);
  const auto leavesAfter = Leaves(tool, index);
  ASSERT_EQ(leavesAfter.size(), leavesBefore.size());
  for (const auto& [frame, bytes] : leavesBefore)
    EXPECT_TRUE(leavesAfter.at(frame) == bytes) << "block " << frame.first << " frame " << frame.second;
  r = cli({"export", index, "--out", second.string(), "--first", "1", "--last", "80", "--format", "dds"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto again = FilesOf(second);
  ASSERT_EQ(again.size(), exported.size());
  for (const auto& [name, bytes] : exported) EXPECT_TRUE(again.at(name) == bytes) << name;
}

}  // namespace
}  // namespace qv::test
