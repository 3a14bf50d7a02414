// Whether a patch fits a game, which packs applying it writes, and block lists.
#include <gtest/gtest.h>

#include <functional>

#include "package/package_rewrite.h"
#include "package/store.h"
#include "package_builder.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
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

// Another process saves the game while a patch is made or checked: at the instant
// the reading opens a data file (a fixed point, through the file-system seam), a
// Save of block 1 in the full strategy moves every block of DATA1.VLK. The blocks
// are read again through the new index, so the status, the patch and the fit are
// those of one state of the game.
class PatchWhileSavingTest : public ::testing::Test {
 protected:
  // Runs `save` at the next `times` opens of the data file `on`.
  class SaveOnOpen : public FileSystem {
   public:
    int OpenRead(const fs::path& path) override {
      if (times > 0 && path.filename() == on) {
        --times;
        save();
      }
      return FileSystem::OpenRead(path);
    }
    std::function<void()> save;
    std::string on = "DATA1.VLK";
    int times = 0;
  };

  PatchWhileSavingTest() {
    WritePackage(dir.path(), {{Bytes(100, 1), Bytes(200, 2), Bytes(300, 3)}, {Bytes(150, 4), Bytes(50, 5)}});
    ReadPackageIndex(store, dir / "DATA0.VLK");
    Save(other, 2, Bytes(210, 22));  // block 2's original kept
    ReadPackageIndex(store, dir / "DATA0.VLK");
    files.save = [this] {
      ++saves;
      Save(other, 1, Bytes(100 + 300 * std::size_t(saves), std::uint8_t(10 + saves)));
    };
  }

  // A Save as the model runs it: the block's pack, the originals kept, the merge.
  void Save(Store& by, int block, const Bytes& bytes) {
    ReadPackageIndex(by, dir / "DATA0.VLK");
    const fs::path packs = dir / "packs";
    fs::create_directories(packs);
    char name[32];
    std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
    WriteBytes(packs / name, bytes);
    savedOk = RewritePackages(by, packs, kPackModeFull, {}, [&] { return KeepOriginals(by, packs); });
    fs::remove_all(packs);
  }

  Bytes Now(int block) {
    Store fresh(quiet, DefaultFileSystem(), dir / "tool");
    ReadPackageIndex(fresh, dir / "DATA0.VLK");
    return *ReadStoredBlock(fresh.files(), fresh.packageIndex, block);
  }

  TempDir dir;
  RecordingUi ui, quiet;
  SaveOnOpen files;
  Store store{ui, files, dir / "tool"};
  Store other{quiet, DefaultFileSystem(), dir / "tool"};
  int saves = 0;
  bool savedOk = false;
};

TEST_F(PatchWhileSavingTest, APatchIsMadeFromOneStateOfTheGame) {
  OriginalsStore originals(files, dir / "tool", dir / "DATA0.VLK");
  files.times = 1;
  const char* refusal = nullptr;
  const auto patch = MakePatchFromEdits(store, originals, refusal);
  ASSERT_TRUE(patch) << refusal;
  EXPECT_EQ(saves, 1);
  // Both blocks the two Saves replaced, with the bytes the game holds.
  ASSERT_EQ(patch->entries.size(), 2u);
  EXPECT_EQ(patch->entries[0].block, 1u);
  EXPECT_EQ(patch->entries[0].bytes, Now(1));
  EXPECT_EQ(patch->entries[1].block, 2u);
  EXPECT_EQ(patch->entries[1].bytes, Bytes(210, 22));
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(PatchWhileSavingTest, APatchIsCheckedOnOneStateOfTheGame) {
  PatchFile patch;
  for (const int n : {2, 3, 5}) {
    PatchEntry e;
    e.block = std::uint32_t(n);
    e.original = Sha256Of(Now(n));
    e.bytes = Bytes(60, std::uint8_t(n));
    e.replacement = Sha256Of(e.bytes);
    patch.entries.push_back(e);
  }
  files.times = 1;
  bool busy = true;
  const auto fits = CheckPatch(store, patch, &busy);
  EXPECT_FALSE(busy);
  EXPECT_EQ(saves, 1);
  ASSERT_EQ(fits.size(), 3u);
  for (const EntryFit& f : fits) EXPECT_EQ(f.fit, Fit::Fits) << f.block;

  // A Save during every reading (at block 5, the last read): after three the
  // reading takes the Save's lock, and the Save that comes then waits for it, refused.
  files.on = "DATA2.VLK";
  files.times = 4;
  const auto locked = CheckPatch(store, patch, &busy);
  EXPECT_FALSE(busy);
  EXPECT_EQ(saves, 5);
  EXPECT_FALSE(savedOk);
  for (const EntryFit& f : locked) EXPECT_EQ(f.fit, Fit::Fits) << f.block;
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
