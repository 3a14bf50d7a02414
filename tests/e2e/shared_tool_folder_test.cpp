// One tool folder used for two game folders (two installs, a patched and an
// unpatched copy) by the windowed program's controller and by quorvel-cli: an edit
// left unsaved in one game never reaches the other; and a batch import through
// quorvel-cli keeps every mipmap level of the textures it does not replace and of
// the ones it does.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block/temp_pack_owner.h"
#include "block_builder.h"
#include "e2e_support.h"
#include "bmp_builder.h"
#include "presenter/browser.h"
#include "model/texts.h"
#include "package/byte_order.h"
#include "package_builder.h"
#include "picture/texture_import.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/utf8_path.h"
#include "scripted_host.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
namespace blk = qv::test::block;

// A texture set of one 4 × 4 32-bit texture whose first pixel byte is `seed`.
Bytes PlainSet(std::uint8_t seed) {
  blk::Texture t;
  t.format = 1;
  t.seed = seed;
  return blk::TextureSet({t.bytes()});
}

// Where PlainSet's first pixel lies: the set's header of 28 + 8 bytes, then the
// texture's header of 8.
constexpr std::size_t kFirstPixel = 28 + 8 + 8;

Bytes SolidBmp(std::uint32_t side, std::uint8_t blue) {
  Bytes px(std::size_t(side) * side * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = blue, px[i + 3] = 255;
  return MakeBmp({std::int32_t(side), -std::int32_t(side), 32}, px);
}

// Block n of the package in `folder`, as its index and data file 1 hold it.
Bytes StoredBlock(const fs::path& folder, int n) {
  const Bytes index = ReadBytes(folder / "DATA0.VLK");
  const std::size_t record = 32 + 32 * std::size_t(n - 1);
  if (index.size() < record + 32) return {};
  const std::uint64_t offset = LoadLE64(index.data() + record), size = LoadLE64(index.data() + record + 16);
  const Bytes data = ReadBytes(folder / "DATA1.VLK");
  if (offset + size > data.size()) return {};
  return Bytes(data.begin() + std::ptrdiff_t(offset), data.begin() + std::ptrdiff_t(offset + size));
}

class SharedToolFolderTest : public ::testing::Test {
 protected:
  SharedToolFolderTest() : tool(dir / "tool"), gameA(dir / "gameA"), gameB(dir / "gameB"), from(dir / "from") {
    for (const auto& f : {tool / "Plugins", gameA, gameB, from}) fs::create_directories(f);
  }

  CliResult Cli(std::vector<std::string> args) { return RunCli(tool, dir.path(), std::move(args)); }

  void SetUp() override {
    if (!fs::exists(BuiltToolFolder() / (std::string("quorvel-cli") + test::kProgramSuffix))) GTEST_SKIP() << "quorvel-cli is not built";
  }

  fs::path packs() const { return tool / "temppacks" / "DATA0.VLK"; }

  TempDir dir;
  fs::path tool, gameA, gameB, from;
};

TEST_F(SharedToolFolderTest, AnEditLeftInOneGameStaysOutOfTheOthersImport) {
  const std::vector<std::vector<Bytes>> blocks = {{PlainSet(11), PlainSet(12), PlainSet(13)}};
  WritePackage(gameA, blocks);
  WritePackage(gameB, blocks);
  const Snapshot originalB = Take(gameB);

  // The windowed program leaves an edit of block 1 in A unsaved.
  {
    ScriptedHost host;
    FileSystem files;
    NoGame noGame;
    Session session(host, files, tool, &noGame);
    PackageModel model(session);
    Browser browser(model, host);
    browser.OnInitialUpdate();
    session.open.selectedName = "DATA0.VLK";
    session.open.selectedPath = gameA / "DATA0.VLK";
    browser.OpenSelectedFile();
    WriteBytes(dir / "a.bmp", SolidBmp(4, 0xA1));
    host.openFiles.push_back((dir / "a.bmp").string());
    browser.Import();
    browser.NextBlock();
    ASSERT_TRUE(host.shown.empty());
  }
  const Bytes packA = ReadBytes(packs() / "00000000.sbd");
  ASSERT_FALSE(packA.empty());

  // B's import, with and without files of its own, refuses before changing anything.
  for (bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "a file to import" : "an empty folder");
    if (withFile) WriteBytes(from / "00000002_00001.bmp", SolidBmp(4, 0xB2));
    const CliResult r = Cli({"import", (gameB / "DATA0.VLK").string(), "--from", from.string()});
    EXPECT_EQ(r.status, 73) << r.err;
    std::string told = kOtherGamePacksText;
    // The path as the command line writes it: a backslash (Windows' separator) doubled.
    std::string path;
    for (const char c : PathToUtf8(fs::weakly_canonical(gameA / "DATA0.VLK")))
      path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    told.replace(told.find("%s"), 2, path);
    // The one line that says why (a running game may add its own question).
    EXPECT_NE(r.err.find(told + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(Take(gameB), originalB);
    EXPECT_EQ(ReadBytes(packs() / "00000000.sbd"), packA);
    EXPECT_FALSE(fs::exists(packs() / "00000001.sbd"));
  }
  // Reading B is not refused.
  EXPECT_LE(Cli({"info", (gameB / "DATA0.VLK").string()}).status, 1);

  // A's own import merges A's edit with the new file, into A only.
  CliResult r = Cli({"import", (gameA / "DATA0.VLK").string(), "--from", from.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StoredBlock(gameA, 1).at(kFirstPixel), 0xA1);
  EXPECT_EQ(StoredBlock(gameA, 2).at(kFirstPixel), 0xB2);
  EXPECT_EQ(Take(gameB), originalB);
  EXPECT_FALSE(fs::exists(packs() / "00000000.sbd"));
  EXPECT_FALSE(fs::exists(packs() / kOwnerRecordName));

  // Now B imports as usual.
  r = Cli({"import", (gameB / "DATA0.VLK").string(), "--from", from.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StoredBlock(gameB, 1).at(kFirstPixel), 11);
  EXPECT_EQ(StoredBlock(gameB, 2).at(kFirstPixel), 0xB2);
}

TEST_F(SharedToolFolderTest, APackFolderWithoutARecordIsMergedAsBefore) {
  WritePackage(gameB, {{PlainSet(11), PlainSet(12)}});
  fs::create_directories(packs());
  WriteBytes(packs() / "00000001.sbd", PlainSet(0x5C));
  const CliResult r = Cli({"import", (gameB / "DATA0.VLK").string(), "--from", from.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StoredBlock(gameB, 2), PlainSet(0x5C));
  EXPECT_FALSE(fs::exists(packs() / "00000001.sbd"));
}

TEST_F(SharedToolFolderTest, ImportKeepsTheMipmapLevelsOfEveryTexture) {
  test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, tool / "Plugins" / kConverterName);
  const blk::Texture a{.levels = 3, .format = 5, .log2Width = 4, .log2Height = 4, .seed = 1, .lowerLevels = 64 + 16};
  const blk::Texture b{.levels = 3, .format = 6, .log2Width = 4, .log2Height = 4, .seed = 2, .lowerLevels = 32 + 8};
  const blk::Texture c{.levels = 2, .format = 6, .log2Width = 3, .log2Height = 3, .extendedHeader = true,
                       .seed = 3, .lowerLevels = 8};
  const Bytes original = blk::TextureSet({a.bytes(), b.bytes(), c.bytes()});
  WritePackage(gameA, {{original, PlainSet(9)}});
  WriteBytes(from / "00000001_00002.bmp", SolidBmp(16, 0x40));

  const CliResult r = Cli({"import", (gameA / "DATA0.VLK").string(), "--from", from.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes saved = StoredBlock(gameA, 1);
  const std::size_t set = 28 + 8 * 3;
  // Texture 2, imported: its header kept, and DXT1 levels of 16, 8 and 4 pixels.
  const std::size_t importedSize = 8 + 128 + 32 + 8;
  ASSERT_EQ(saved.size(), set + a.bytes().size() + importedSize + c.bytes().size());
  const Bytes imported(saved.begin() + std::ptrdiff_t(set + a.bytes().size()),
                       saved.begin() + std::ptrdiff_t(set + a.bytes().size() + importedSize));
  EXPECT_EQ(saved, blk::TextureSet({a.bytes(), imported, c.bytes()}));
  EXPECT_EQ(imported[0] >> 4, 3);
  EXPECT_EQ(imported[1], 6);
  EXPECT_EQ(StoredBlock(gameA, 2), PlainSet(9));
}

}  // namespace
}  // namespace qv::test
