// Whether a patch fits a game, which packs applying it writes, and block lists.
#include <gtest/gtest.h>

#include "package/store.h"
#include "package_builder.h"
#include "patch/patch_ops.h"
#include "platform/files.h"
#include "recording_ui.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

TEST(PatchOps, EachEntryFitsConflictsIsAppliedOrIsMissing) {
  TempDir dir;
  const Bytes one(100, 1), two(200, 2), three(300, 3);
  WritePackage(dir.path(), {{one, two, three}});
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), dir / "tool");
  ReadPackageIndex(store, dir / "DATA0.VLK");

  PatchFile patch;
  patch.manifest.gameBlockCount = 9;
  auto entry = [](int block, const Bytes& original, const Bytes& replacement) {
    PatchEntry e;
    e.block = std::uint32_t(block);
    e.original = Sha256Of(original);
    e.bytes = replacement;
    e.replacement = Sha256Of(replacement);
    return e;
  };
  patch.entries = {entry(1, one, Bytes(5, 9)),    // fits
                   entry(2, Bytes(7, 7), two),   // the block already holds the new bytes
                   entry(3, Bytes(7, 7), one),   // something else is there
                   entry(9, one, two)};          // the game has 3 blocks
  const auto fits = CheckPatch(store, patch);
  ASSERT_EQ(fits.size(), 4u);
  EXPECT_EQ(fits[0].fit, Fit::Fits);
  EXPECT_EQ(fits[1].fit, Fit::AlreadyApplied);
  EXPECT_EQ(fits[2].fit, Fit::Conflict);
  EXPECT_EQ(fits[3].fit, Fit::Missing);

  ASSERT_TRUE(WritePatchPacks(store, patch, fits, dir / "packs"));
  EXPECT_EQ(ReadBytes(dir / "packs" / "00000000.sbd"), Bytes(5, 9));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "packs"), fs::directory_iterator()), 1);
}

TEST(PatchOps, BlockListsTakeNumbersAndRangesWithinTheGame) {
  const std::vector<std::pair<std::string, std::optional<std::set<int>>>> cases = {
      {"1", std::set<int>{1}},
      {"3,1,2", std::set<int>{1, 2, 3}},
      {"2-4,9", std::set<int>{2, 3, 4, 9}},
      {"5-5", std::set<int>{5}},
      {"10", std::set<int>{10}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"11", std::nullopt},
      {"4-2", std::nullopt},
      {"1,", std::nullopt},
      {"1;2", std::nullopt},
      {"-3", std::nullopt},
      {"1-", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseBlockList(text, 10), expected) << text;
}

}  // namespace
}  // namespace qv::test
