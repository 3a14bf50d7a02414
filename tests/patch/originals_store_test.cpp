// The originals store: kept before Saves of either strategy, they give back the
// package byte for byte (gaps between records and bytes past the last one
// included), and a record cut short by a crash does not spoil the store.
#include <cerrno>
#include <system_error>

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

// One damaged byte in blocks.qvo: a damaged header or damaged bytes are named,
// never taken for a crash's cut tail, never cut or overwritten by the next Save,
// and nothing is restored from them. The records after a damaged header still read.
TEST_F(OriginalsTest, ADamagedKeptRecordIsNamedAndNeverCutOrOverwritten) {
  struct Case {
    const char* what;
    std::size_t at;          // the byte flipped in blocks.qvo
    bool headerDamaged;      // else the bytes
  };
  for (const Case& c : {Case{"magic", 1, true}, Case{"length", 9, true}, Case{"checksum", 49, true},
                        Case{"bytes", 56 + 100, false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "tool");
    WriteGappedPackage(game);
    ReadPackageIndex(store, game / "DATA0.VLK");
    Save({{2, Filled(700, 9)}}, kPackModeAppend);
    Save({{4, Filled(50, 8)}}, kPackModeAppend);
    const fs::path blocks = Originals().folder() / "blocks.qvo";
    Bytes bytes = ReadBytes(blocks);
    ASSERT_EQ(bytes.size(), 2 * 56 + 500 + 200u);  // two checked records: block 2, then block 4
    bytes[c.at] ^= 0x10;
    WriteBytes(blocks, bytes);
    const Bytes index = ReadBytes(game / "DATA0.VLK"), data1 = ReadBytes(game / "DATA1.VLK");

    OriginalsStore originals = Originals();
    ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
    EXPECT_EQ(originals.kept().count(4), 1u) << "the record after the damage still reads";
    const GameStatus status = ReadGameStatus(store, originals);
    EXPECT_NE(status.damage, "");
    // The block when its header held, else the file and where.
    EXPECT_NE(status.damage.find(c.headerDamaged ? "blocks.qvo" : " 2 "), std::string::npos) << status.damage;

    std::string detail;
    EXPECT_STREQ(RestoreAllOriginals(store, originals, packs, &detail), kOriginalsDamagedText);
    EXPECT_NE(detail, "");
    EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
    EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
    if (c.headerDamaged) {
      // Whether block 3 was kept before cannot be known: the Save is refused.
      WriteBytes(Pack(3), Filled(30, 4));
      EXPECT_FALSE(KeepOriginals(store, packs));
      fs::remove(Pack(3));
    } else {
      Save({{3, Filled(30, 4)}}, kPackModeAppend);  // appended after, never over, the damage
    }
    const Bytes after = ReadBytes(blocks);
    ASSERT_GE(after.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin()));
  }
}

// Stores written before records carried a checksum ("QVOB", a 48-byte header) still
// read, restore, and take new records.
TEST_F(OriginalsTest, KeptRecordsOfTheFirstLayoutStillRead) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  const fs::path blocks = Originals().folder() / "blocks.qvo";
  Bytes checked = ReadBytes(blocks);
  Bytes old(checked.begin(), checked.begin() + 48);
  std::copy_n("QVOB", 4, old.begin());
  old.insert(old.end(), checked.begin() + 56, checked.end());
  WriteBytes(blocks, old);
  Save({{4, Filled(50, 8)}}, kPackModeFull);
  OriginalsStore originals = Originals();
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  EXPECT_EQ(originals.kept().size(), 2u);
  EXPECT_TRUE(originals.damaged().empty());
  EXPECT_EQ(originals.ReadKept(2), Filled(500, 2));
  EXPECT_EQ(RestoreAllOriginals(store, originals, packs), nullptr);
  ExpectAsBefore();
}

// Only a record cut short at the end is dropped: half a header, a length reaching
// past the end, or zeros to the end (an append the crash came before writing).
TEST_F(OriginalsTest, OnlyARecordCutShortAtTheEndIsDropped) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  const fs::path blocks = Originals().folder() / "blocks.qvo";
  const Bytes whole = ReadBytes(blocks);
  for (const Bytes& tail : {Bytes(whole.begin(), whole.begin() + 30), Bytes(whole.begin(), whole.begin() + 200),
                            Bytes(300, 0)}) {
    Bytes torn = whole;
    torn.insert(torn.end(), tail.begin(), tail.end());
    WriteBytes(blocks, torn);
    OriginalsStore originals = Originals();
    ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
    EXPECT_EQ(originals.kept().size(), 1u);
    EXPECT_TRUE(originals.damaged().empty());
  }
  Save({{3, Filled(30, 4)}}, kPackModeAppend);
  OriginalsStore originals = Originals();
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  EXPECT_EQ(originals.kept().size(), 2u);
  EXPECT_EQ(ReadBytes(blocks).size(), whole.size() + 56 + 64);
}

// A restore over a cut data file is refused as a Save refuses it, naming the file
// and the bytes it lacks, instead of making the missing blocks zeros.
TEST_F(OriginalsTest, ARestoreOverACutDataFileNamesItAndWritesNothing) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  Bytes data2 = ReadBytes(game / "DATA2.VLK");
  data2.resize(205 + 600);  // block 5 (1000 bytes at 205, never kept) lacks 400 bytes
  WriteBytes(game / "DATA2.VLK", data2);
  const Bytes index = ReadBytes(game / "DATA0.VLK"), data1 = ReadBytes(game / "DATA1.VLK");
  OriginalsStore originals = Originals();
  std::string detail;
  EXPECT_STREQ(RestoreAllOriginals(store, originals, packs, &detail), kRestoreDataCutText);
  EXPECT_NE(detail.find("DATA2.VLK"), std::string::npos) << detail;
  EXPECT_NE(detail.find("400"), std::string::npos) << detail;
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
  EXPECT_EQ(ReadBytes(game / "DATA2.VLK"), data2);
  EXPECT_FALSE(fs::exists(game / "DATA2.VLK.new"));
}

// A damaged record claiming 0xFFFFFFFF bytes is measured against its data file
// before anything is allocated: the block cannot be read, quickly, in either byte order.
TEST_F(OriginalsTest, ARecordClaimingMoreThanItsDataFileIsNotRead) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    WriteGappedPackage(game, big);
    Bytes index = ReadBytes(game / "DATA0.VLK");
    Put64(index, 32 + 2 * 32 + 16, 0xFFFFFFFFu, big);  // block 3's stored size
    WriteBytes(game / "DATA0.VLK", index);
    ReadPackageIndex(store, game / "DATA0.VLK");
    ASSERT_EQ(store.packageIndex.entries[2].storedSize, 0xFFFFFFFFu);
    EXPECT_EQ(ReadStoredBlock(store.files(), store.packageIndex, 3), std::nullopt);
    EXPECT_EQ(MissingBytes(store.files(), store.packageIndex, 3), 0xFFFFFFFFu - (64 + 999));
    EXPECT_EQ(ReadStoredBlock(store.files(), store.packageIndex, 3, PastEnd::Cut)->size(), 64u + 999u);
    PatchFile patch;
    patch.manifest.gameBlockCount = 5;
    patch.entries.push_back({3, {}, {}, Filled(10, 1)});
    EXPECT_EQ(CheckPatch(store, patch)[0].fit, Fit::Conflict);
  }
}

// A game folder moved (as a library move does): its kept originals are found by
// the key recorded with them and taken over, told once; restore then gives back
// the first files, not the edited ones as a new baseline would.
TEST_F(OriginalsTest, AMovedGameFindsItsKeptOriginalsAndTellsItOnce) {
  Save({{2, Filled(700, 9)}, {4, Filled(50, 8)}}, kPackModeFull);
  const fs::path moved = dir / "library" / "game";
  fs::create_directories(moved.parent_path());
  fs::rename(game, moved);
  game = moved;
  ReadPackageIndex(store, game / "DATA0.VLK");
  {
    OriginalsStore originals = Originals();
    ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
    EXPECT_NE(originals.notice().find((dir / "game").string()), std::string::npos) << originals.notice();
    EXPECT_EQ(originals.kept().size(), 2u);
  }
  OriginalsStore originals = Originals();
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  EXPECT_EQ(originals.notice(), "") << "told once";
  // The next Save keeps block 3 into the same store, not a new baseline.
  Save({{3, Filled(30, 4)}}, kPackModeAppend);
  EXPECT_TRUE(ui.Texts().empty());
  ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
  EXPECT_EQ(originals.kept().size(), 3u);
  EXPECT_EQ(RestoreAllOriginals(store, originals, packs), nullptr);
  ExpectAsBefore();
}

// A copy of an edited game, whose first copy still has its originals: the first
// Save of the copy begins a baseline of its own over the edited files, and says so.
TEST_F(OriginalsTest, ABaselineOverFilesDifferingFromOnesKeptElsewhereIsTold) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  const fs::path copy = dir / "copy";
  fs::create_directories(copy);
  for (const char* name : {"DATA0.VLK", "DATA1.VLK", "DATA2.VLK"}) fs::copy_file(game / name, copy / name);
  game = copy;
  ReadPackageIndex(store, game / "DATA0.VLK");
  EXPECT_EQ(Originals().Load(), OriginalsStore::Loaded::None) << "the first game is still where it was";
  Save({{4, Filled(50, 8)}}, kPackModeAppend);
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_NE(ui.Texts()[0].find((dir / "game" / "DATA0.VLK").string()), std::string::npos) << ui.Texts()[0];
}

// A block another program changed in place at the same size, never replaced by a
// Save: status names it, and restore does not pass it off as the original.
TEST_F(OriginalsTest, ABlockChangedOutsideTheToolIsNamed) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    fs::remove_all(dir / "tool");
    WriteGappedPackage(game, big);
    ReadPackageIndex(store, game / "DATA0.VLK");
    Save({{2, Filled(700, 9)}}, kPackModeAppend);
    OriginalsStore originals = Originals();
    ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
    EXPECT_TRUE(ReadGameStatus(store, originals).outside.empty());

    Bytes data2 = ReadBytes(game / "DATA2.VLK");
    data2[205 + 10] ^= 0xFF;  // inside block 5
    WriteBytes(game / "DATA2.VLK", data2);
    const GameStatus status = ReadGameStatus(store, originals);
    EXPECT_EQ(status.outside, std::vector<int>{5});
    const Bytes index = ReadBytes(game / "DATA0.VLK");
    std::string detail;
    EXPECT_STREQ(RestoreAllOriginals(store, originals, packs, &detail), kRestoreMismatchText);
    EXPECT_NE(detail.find(" 5"), std::string::npos) << detail;
    EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
    EXPECT_EQ(ReadBytes(game / "DATA2.VLK"), data2);
  }
}

// A restore that cannot write (a full disk here) names the file, the system's
// reason, and the room it needs: a second copy of every data file.
TEST_F(OriginalsTest, ARestoreThatCannotWriteNamesTheFileTheReasonAndTheRoomItNeeds) {
  Save({{2, Filled(700, 9)}}, kPackModeAppend);
  struct FullDisk : FileSystem {
    int Create(const fs::path& path) override {
      if (path.extension() != ".new") return FileSystem::Create(path);
      errno = ENOSPC;
      return -1;
    }
  } full;
  Store onFullDisk(ui, full, dir / "tool");
  ReadPackageIndex(onFullDisk, game / "DATA0.VLK");
  const Bytes index = ReadBytes(game / "DATA0.VLK"), data1 = ReadBytes(game / "DATA1.VLK");
  OriginalsStore originals(full, dir / "tool", game / "DATA0.VLK");
  std::string detail;
  EXPECT_STREQ(RestoreAllOriginals(onFullDisk, originals, packs, &detail), kRestoreFailedText);
  for (const std::string& part : {std::string("DATA1.VLK.new"), std::generic_category().message(ENOSPC),
                                  std::string(kRestoreRoomText).substr(1)})
    EXPECT_NE(detail.find(part), std::string::npos) << part << " in " << detail;
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
}

}  // namespace
}  // namespace qv::test
