// A Save killed at every call that changes the disk, one kill per run: a child
// process runs the Save through a file system that ends the process at its n-th
// such call, for every n until the Save completes. After each kill the game's files
// (read as the game reads them) give every block its old or its new bytes; then a
// Save run again (which finishes or undoes the interrupted one first) puts every
// edit in the game and leaves nothing behind.
#include <gtest/gtest.h>

#include <map>

#include "package/package_commit.h"
#include "package/package_rewrite.h"
#include "package/store.h"
#include "faulty_files.h"
#include "package_builder.h"
#include "rewrite_support.h"
#include "recording_ui.h"

namespace qv {
namespace {

using test::Bytes;
using test::Content;
using test::PackName;
using test::ReadBytes;
using test::TempDir;
namespace fs = std::filesystem;

struct Scenario {
  const char* name;
  int mode;
  bool big;
  // Edits saved before the Save that is killed (an earlier append), then the edits
  // of the killed Save.
  std::map<int, std::size_t> earlier, edits;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class CrashTest : public ::testing::TestWithParam<Scenario> {
 protected:
  // Data file 1 as games have them: block 5 on the same bytes as block 2 (an
  // alias), block 4 inside block 3, and block 6, the last in index order, inside
  // block 2 (so the natural end, 2368, lies below bytes that blocks 2 to 5 use).
  // Data files 2 and 3 plain.
  void MakeGame() {
    fs::remove_all(game.path());
    fs::create_directories(game.path());
    fs::remove_all(packs.path());
    old.clear();
    std::vector<IndexEntry> records;
    auto place = [&](Bytes& data, std::uint64_t at, std::size_t size, int seed) {
      const Bytes bytes = Content(size, seed);
      if (data.size() < at + size) data.resize(at + size);
      std::copy(bytes.begin(), bytes.end(), data.begin() + std::ptrdiff_t(at));
      records.push_back({at, size, size, 0x1000u + records.size()});
    };
    auto share = [&](std::uint64_t at, std::size_t size) { records.push_back({at, size, size, 0x2000u + records.size()}); };
    Bytes data1, data2, data3;
    place(data1, 0, 1000, 1);     // block 1
    place(data1, 1024, 2000, 2);  // block 2
    place(data1, 3072, 2000, 3);  // block 3
    share(4000, 300);             // block 4
    share(1024, 2000);            // block 5
    share(2048, 300);             // block 6
    data1.resize(5088);
    place(data2, 0, 700, 7);      // block 7, the first of data file 2
    place(data2, 704, 300, 8);    // block 8
    place(data3, 0, 50, 9);       // block 9
    data2.resize(1024);
    data3.resize(64);
    test::WriteBytes(game / "DATA1.VLK", data1);
    test::WriteBytes(game / "DATA2.VLK", data2);
    test::WriteBytes(game / "DATA3.VLK", data3);
    test::WriteBytes(game / "DATA0.VLK", test::IndexImage(records, GetParam().big));
    for (int n = 1; n <= int(records.size()); ++n) old[n] = ReadRaw(n);
  }

  // Writes the packs, saves them with the plain file system, and takes the result
  // as the blocks' old content.
  void SaveEarlier(const std::map<int, std::size_t>& edits) {
    if (edits.empty()) return;
    WritePacks(edits, 100);
    Store store{ui, DefaultFileSystem(), game.path()};
    ReadPackageIndex(store, game / "DATA0.VLK");
    ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
    fs::remove_all(packs.path());
    for (auto& [n, bytes] : old) bytes = ReadRaw(n);
  }

  void WritePacks(const std::map<int, std::size_t>& edits, int seed) {
    fs::create_directories(packs.path());
    edited.clear();
    for (const auto& [n, size] : edits) {
      edited[n] = Content(size, seed + n);
      test::WriteBytes(packs / PackName(n), edited[n]);
    }
  }

  // Block n as the game reads it: its record in the index on disk, its bytes in its
  // data file; empty when the record points past the file.
  Bytes ReadRaw(int n) {
    test::RecordingUi quiet;
    Store store{quiet, DefaultFileSystem(), game.path()};
    ReadPackageIndex(store, game / "DATA0.VLK");
    const auto file = DataFileOfBlock(store.packageIndex, n);
    if (!file) return {};
    const IndexEntry& e = store.packageIndex.entries[std::size_t(n - 1)];
    const Bytes data = ReadBytes(DataFileName(store.packageIndex, *file));
    if (e.offset + e.storedSize > data.size()) return {};
    return Bytes(data.begin() + std::ptrdiff_t(e.offset), data.begin() + std::ptrdiff_t(e.offset + e.storedSize));
  }

  // Runs the Save in a child killed at its n-th disk change. True when it was killed.
  bool SaveKilledAt(int n) {
    return test::RunKilledAt(n, [&](FileSystem& files) {
      test::RecordingUi quiet;
      Store store{quiet, files, game.path()};
      ReadPackageIndex(store, game / "DATA0.VLK");
      return RewritePackages(store, packs.path(), GetParam().mode);
    });
  }

  TempDir game, packs;
  test::RecordingUi ui;
  std::map<int, Bytes> old, edited;
};

TEST_P(CrashTest, EveryKillLeavesOldOrNewAndTheNextSaveFinishes) {
  const Scenario& scenario = GetParam();
  bool killed = true;
  int kills = 0;
  for (int n = 1; killed; ++n) {
    SCOPED_TRACE("killed at disk change " + std::to_string(n));
    MakeGame();
    SaveEarlier(scenario.earlier);
    WritePacks(scenario.edits, 200);
    killed = SaveKilledAt(n);
    kills += killed;

    // As the game reads its files now. A full rewrite killed past its commit point
    // has new files in place for part of its renames: the commit record says so and
    // the next open completes them, before anything reads the package.
    const bool committed = fs::exists(game / "DATA0.VLK.commit");
    if (!committed || !killed) {
      for (const auto& [b, bytes] : old) {
        const Bytes got = ReadRaw(b);
        EXPECT_TRUE(got == bytes || (edited.count(b) && got == edited[b])) << "block " << b;
      }
    }
    for (const auto& [b, bytes] : edited) EXPECT_EQ(ReadBytes(packs / PackName(b)), bytes) << "pack " << b;

    // The next open finishes a committed Save, or undoes one that was not.
    const Recovery recovery = RecoverInterruptedSave(DefaultFileSystem(), game / "DATA0.VLK", packs.path());
    if (committed) {
      EXPECT_EQ(recovery, Recovery::Finished);
      for (const auto& [b, bytes] : old) EXPECT_EQ(ReadRaw(b), edited.count(b) ? edited[b] : bytes) << "block " << b;
    } else {
      EXPECT_NE(recovery, Recovery::Failed);
      for (const auto& [b, bytes] : old) {
        const Bytes got = ReadRaw(b);
        EXPECT_TRUE(got == bytes || (edited.count(b) && got == edited[b])) << "block " << b;
      }
    }

    // The next Save finishes or undoes the interrupted one, then saves every pack.
    ui.Clear();
    Store store{ui, DefaultFileSystem(), game.path()};
    ReadPackageIndex(store, game / "DATA0.VLK");
    ASSERT_TRUE(RewritePackages(store, packs.path(), scenario.mode)) << (ui.shown.empty() ? "" : ui.shown[0].text);
    EXPECT_TRUE(ui.shown.empty());
    for (const auto& [b, bytes] : old) EXPECT_EQ(ReadRaw(b), edited.count(b) ? edited[b] : bytes) << "block " << b;
    for (const auto& entry : fs::directory_iterator(game.path()))
      EXPECT_EQ(entry.path().extension(), ".VLK") << entry.path();
    for (const auto& entry : fs::directory_iterator(packs.path()))
      EXPECT_EQ(entry.path().extension(), ".sbd") << entry.path();
    if (HasFailure()) break;
  }
  EXPECT_GT(kills, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, CrashTest,
    ::testing::Values(Scenario{"FirstAppend", kPackModeAppend, false, {}, {{1, 900}, {8, 2500}}},
                      Scenario{"FirstAppendBigEndian", kPackModeAppend, true, {}, {{2, 400}, {8, 70}}},
                      // Earlier copies of blocks 1 and 3 lie past the natural end.
                      Scenario{"SecondAppendOverEarlierAppendedBlocks", kPackModeAppend, false,
                               {{1, 3000}, {3, 500}}, {{1, 200}, {3, 2600}, {6, 90}}},
                      Scenario{"SecondAppendBigEndian", kPackModeAppend, true, {{6, 800}}, {{6, 900}, {4, 10}}},
                      Scenario{"FullRewrite", kPackModeFull, false, {{2, 300}}, {{1, 900}, {8, 2500}}},
                      Scenario{"FullRewriteBigEndian", kPackModeFull, true, {}, {{3, 10}}},
                      // The first block of a later data file: its offset must stay 0, so the
                      // append takes the full rewrite's road.
                      Scenario{"FirstBlockOfADataFile", kPackModeAppend, false, {}, {{7, 1500}, {2, 30}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
