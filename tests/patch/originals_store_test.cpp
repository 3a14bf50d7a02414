// The originals store: kept before Saves of either strategy, they give back the
// package byte for byte (gaps between records and bytes past the last one
// included), and a record cut short by a crash does not spoil the store.
#include <gtest/gtest.h>

#include "package/package_rewrite.h"
#include "package/store.h"
#include "gapped_package.h"
#include "patch/originals_store.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "platform/files.h"
#include "recording_ui.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class OriginalsTest : public ::testing::Test {
 protected:
  OriginalsTest() : store(ui, DefaultFileSystem(), dir / "tool"), game(dir / "game"), packs(dir / "packs") {
    fs::create_directories(game);
    fs::create_directories(packs);
    WriteGappedPackage(game);
    for (const char* name : {"DATA0.VLK", "DATA1.VLK", "DATA2.VLK"}) before[name] = ReadBytes(game / name);
    ReadPackageIndex(store, game / "DATA0.VLK");
  }

  fs::path Pack(int block) {
    char name[16];
    std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
    return packs / name;
  }

  // One Save as the package model runs it: keep, rewrite, packs gone.
  void Save(const std::map<int, Bytes>& edits, int packMode) {
    for (const auto& [block, bytes] : edits) WriteBytes(Pack(block), bytes);
    ASSERT_TRUE(RewritePackages(store, packs, packMode, {}, [&] { return KeepOriginals(store, packs); }));
    // The model deletes every pack after a Save, those a rewrite made too.
    for (const auto& entry : fs::directory_iterator(packs)) fs::remove(entry.path());
  }

  void ExpectAsBefore() {
    for (const auto& [name, bytes] : before) EXPECT_EQ(ReadBytes(game / name), bytes) << name;
  }

  OriginalsStore Originals() { return OriginalsStore(DefaultFileSystem(), dir / "tool", game / "DATA0.VLK"); }

  TempDir dir;
  RecordingUi ui;
  Store store;
  fs::path game, packs;
  std::map<std::string, Bytes> before;
};

TEST_F(OriginalsTest, RestoringEverythingGivesBackTheFilesByteForByteAfterEitherStrategy) {
  for (const auto& modes : std::vector<std::vector<int>>{{kPackModeAppend, kPackModeAppend},
                                                         {kPackModeFull, kPackModeFull},
                                                         {kPackModeAppend, kPackModeFull},
                                                         {kPackModeFull, kPackModeAppend}}) {
    SCOPED_TRACE(::testing::Message() << modes[0] << "," << modes[1]);
    Save({{2, Filled(700, 9)}, {4, Filled(50, 8)}}, modes[0]);
    // A second edit of block 2 keeps its first original; block 5 is kept now.
    Save({{2, Filled(10, 7)}, {5, Filled(3000, 6)}}, modes[1]);
    ASSERT_NE(ReadBytes(game / "DATA1.VLK"), before["DATA1.VLK"]);

    OriginalsStore originals = Originals();
    const GameStatus status = ReadGameStatus(store, originals);
    std::vector<int> changed;
    for (const auto& c : status.changed) changed.push_back(c.block);
    EXPECT_EQ(changed, (std::vector<int>{2, 4, 5}));

    EXPECT_EQ(RestoreAllOriginals(store, originals, packs), nullptr);
    ExpectAsBefore();
    ReadPackageIndex(store, game / "DATA0.VLK");
    EXPECT_TRUE(ReadGameStatus(store, originals).changed.empty());
  }
}

TEST_F(OriginalsTest, RestoringSomeBlocksLeavesPacksOfTheirOriginals) {
  Save({{2, Filled(700, 9)}, {4, Filled(50, 8)}}, kPackModeFull);
  OriginalsStore originals = Originals();
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  std::vector<int> restored, noOriginal;
  ASSERT_TRUE(WriteRestorePacks(store, originals, {1, 2}, packs, restored, noOriginal));
  EXPECT_EQ(restored, std::vector<int>{2});
  EXPECT_EQ(noOriginal, std::vector<int>{1});
  EXPECT_EQ(ReadBytes(Pack(2)), Filled(500, 2));
  EXPECT_FALSE(fs::exists(Pack(1)));
}

// The baseline follows the index on disk, not the one the package was opened with:
// a record added behind the tool's back (on the five 0xEE bytes after block 4)
// makes those bytes used, no longer a gap.
TEST_F(OriginalsTest, TheBaselineTakesTheRecordsOfTheIndexOnDisk) {
  Bytes index = ReadBytes(game / "DATA0.VLK");
  const Bytes extra = IndexImage({{200, 5, 5, 0x7000}}, false);
  index.insert(index.end(), extra.end() - 32, extra.end());
  WriteBytes(game / "DATA0.VLK", index);
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  OriginalsStore originals = Originals();
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  EXPECT_EQ(originals.baseline().index, index);
  ASSERT_EQ(originals.baseline().dataFiles.size(), 2u);
  EXPECT_EQ(originals.baseline().dataFiles[1].ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1205, 3}}));
}

// A data file with thousands of gaps (read in shares on several threads) gives
// every gap byte back, each in its place.
TEST_F(OriginalsTest, ThousandsOfGapsAreAllGivenBack) {
  std::vector<IndexEntry> records;
  Bytes data1;
  for (std::size_t n = 0; n < 3000; ++n) {
    const Bytes block = Filled(5 + n % 7, std::uint8_t(n));
    records.push_back({data1.size(), block.size(), block.size(), n});
    data1.insert(data1.end(), block.begin(), block.end());
    for (std::size_t g = 0; g < 1 + n % 3; ++g) data1.push_back(std::uint8_t(n * 13 + g));  // the gap
  }
  WriteBytes(game / "DATA1.VLK", data1);
  fs::remove(game / "DATA2.VLK");
  WriteBytes(game / "DATA0.VLK", IndexImage(records));
  before = {{"DATA0.VLK", ReadBytes(game / "DATA0.VLK")}, {"DATA1.VLK", data1}};
  ReadPackageIndex(store, game / "DATA0.VLK");
  Save({{2, Filled(700, 9)}, {2999, Filled(30, 8)}}, kPackModeFull);
  ASSERT_NE(ReadBytes(game / "DATA1.VLK"), data1);
  OriginalsStore originals = Originals();
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  ASSERT_EQ(originals.baseline().dataFiles.size(), 1u);
  EXPECT_EQ(originals.baseline().dataFiles[0].ranges.size(), 3000u);
  EXPECT_EQ(RestoreAllOriginals(store, originals, packs), nullptr);
  ExpectAsBefore();
}

TEST_F(OriginalsTest, ARecordCutShortIsIgnoredAndCutAwayByTheNextKeep) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  const fs::path blocks = Originals().folder() / "blocks.qvo";
  Bytes torn = ReadBytes(blocks);
  const Bytes half(torn.begin(), torn.begin() + 60);  // a header and a few bytes of a second record
  torn.insert(torn.end(), half.begin(), half.end());
  WriteBytes(blocks, torn);
  {
    OriginalsStore originals = Originals();
    ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
    EXPECT_EQ(originals.kept().size(), 1u);
    EXPECT_EQ(originals.ReadKept(2), Filled(500, 2));
  }
  Save({{3, Filled(30, 4)}}, kPackModeAppend);
  OriginalsStore originals = Originals();
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  EXPECT_EQ(originals.kept().size(), 2u);
  EXPECT_EQ(originals.ReadKept(3), Filled(64, 3));
  EXPECT_EQ(RestoreAllOriginals(store, originals, packs), nullptr);
  ExpectAsBefore();
}

TEST_F(OriginalsTest, APackageTheBaselineCannotExplainIsNotTouched) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  // Another program grew block 3 (never kept) by hand.
  Bytes index = ReadBytes(game / "DATA0.VLK");
  Put64(index, 32 + 2 * 32 + 16, 65);
  WriteBytes(game / "DATA0.VLK", index);
  ReadPackageIndex(store, game / "DATA0.VLK");
  const Bytes data1 = ReadBytes(game / "DATA1.VLK");

  OriginalsStore originals = Originals();
  EXPECT_STREQ(RestoreAllOriginals(store, originals, packs), kRestoreMismatchText);
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
}

// The restore takes the game's lock as a Save does: while another Save holds the
// game it waits, then refuses with nothing written.
TEST_F(OriginalsTest, ARestoreWaitsForASaveOfTheGameAndThenRefuses) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  const Bytes index = ReadBytes(game / "DATA0.VLK"), data1 = ReadBytes(game / "DATA1.VLK");
  FileSystem plain;
  const int lock = plain.LockFolder(game, std::chrono::milliseconds(0));
  ASSERT_GE(lock, 0);
  OriginalsStore originals = Originals();
  EXPECT_STREQ(RestoreAllOriginals(store, originals, packs), kRestoreBusyText);
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
  plain.Unlock(lock);
  EXPECT_EQ(RestoreAllOriginals(store, originals, packs), nullptr);
  ExpectAsBefore();
}

TEST_F(OriginalsTest, ADamagedBaselineIsRefused) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  const fs::path baseline = Originals().folder() / "baseline.qvo";
  Bytes bytes = ReadBytes(baseline);
  bytes[20] ^= 1;
  WriteBytes(baseline, bytes);
  OriginalsStore originals = Originals();
  EXPECT_EQ(originals.Load(), OriginalsStore::Loaded::Damaged);
  EXPECT_STREQ(RestoreAllOriginals(store, originals, packs), kOriginalsDamagedText);
  // And a Save refuses to go on without keeping its originals.
  WriteBytes(Pack(3), Filled(30, 4));
  EXPECT_FALSE(KeepOriginals(store, packs));
}

}  // namespace
}  // namespace qv::test
