// The whole-package restore as the Save writes: under the game's lock, new files
// beside the old, one commit record. Cut short at any file operation or killed at
// any disk change, the game's files are all as before the restore or all as
// restored, the next open finishes a restore past its commit point, and a restore
// run again gives back the original files byte for byte with nothing left over.
#include <gtest/gtest.h>

#include "faulty_files.h"
#include "gapped_package.h"
#include "package/package_commit.h"
#include "package/package_rewrite.h"
#include "package/store.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "recording_ui.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using GameFiles = std::map<std::string, Bytes>;

struct Scenario {
  const char* name;
  int mode;
  bool big;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class RestoreTest : public ::testing::TestWithParam<Scenario> {
 protected:
  // The gapped package, saved twice with the scenario's strategy (the second Save
  // edits a block of the first again and grows another).
  void SetUp() override {
    fs::create_directories(game);
    WriteGappedPackage(game, GetParam().big);
    pristine = Files();
    Save({{2, Filled(700, 9)}, {4, Filled(50, 8)}});
    Save({{2, Filled(10, 7)}, {5, Filled(3000, 6)}});
    edited = Files();
    ASSERT_NE(edited, pristine);
  }

  void Save(const std::map<int, Bytes>& edits) {
    fs::create_directories(packs);
    for (const auto& [block, bytes] : edits) {
      char name[16];
      std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
      WriteBytes(packs / name, bytes);
    }
    Store store(ui, DefaultFileSystem(), tool);
    ReadPackageIndex(store, game / "DATA0.VLK");
    ASSERT_TRUE(RewritePackages(store, packs, GetParam().mode, {}, [&] { return KeepOriginals(store, packs); }));
    fs::remove_all(packs);
  }

  GameFiles Files() {
    GameFiles files;
    for (const char* name : {"DATA0.VLK", "DATA1.VLK", "DATA2.VLK"}) files[name] = ReadBytes(game / name);
    return files;
  }

  void PutBack(const GameFiles& files) {
    fs::remove_all(game);
    fs::create_directories(game);
    for (const auto& [name, bytes] : files) WriteBytes(game / name, bytes);
  }

  const char* Restore(FileSystem& files) {
    RecordingUi quiet;
    Store store(quiet, files, tool);
    ReadPackageIndex(store, game / "DATA0.VLK");
    OriginalsStore originals(files, tool, game / "DATA0.VLK");
    return RestoreAllOriginals(store, originals, packs);
  }

  // No name but the game's own files is left in its folder.
  void ExpectNoLeftover() {
    for (const auto& entry : fs::directory_iterator(game)) EXPECT_EQ(entry.path().extension(), ".VLK") << entry.path();
  }

  TempDir dir;
  fs::path game = dir / "game", tool = dir / "tool", packs = dir / "packs";
  RecordingUi ui;
  GameFiles pristine, edited;
};

TEST_P(RestoreTest, EveryFailureLeavesTheFilesAsBeforeOrRestoredAndTheNextRestoreFinishes) {
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("failing operation " + std::to_string(failAt));
    PutBack(edited);
    FaultyFiles faulty;
    faulty.failAt = failAt;
    const char* text = Restore(faulty);
    if (faulty.calls < failAt) {
      ASSERT_EQ(text, nullptr);  // every operation has had its turn
      EXPECT_EQ(Files(), pristine);
      break;
    }
    // Past the commit point (the record may be gone already when only the last
    // flush failed) the restore is the next open's to finish.
    if (fs::exists(game / "DATA0.VLK.commit")) {
      EXPECT_STREQ(text, kRestoreUnfinishedText);
    }
    if (text == kRestoreUnfinishedText) {
      EXPECT_NE(RecoverInterruptedSave(DefaultFileSystem(), game / "DATA0.VLK", packs), Recovery::Failed);
      EXPECT_EQ(Files(), pristine);
    } else if (text) {
      EXPECT_EQ(Files(), edited);
    } else {  // worked around, or only the closing read of the index failed
      EXPECT_EQ(Files(), pristine);
    }
    EXPECT_NE(RecoverInterruptedSave(DefaultFileSystem(), game / "DATA0.VLK", packs), Recovery::Failed);
    ExpectNoLeftover();
    EXPECT_EQ(Restore(DefaultFileSystem()), nullptr);
    EXPECT_EQ(Files(), pristine);
    if (HasFailure()) break;
  }
}

#ifndef _WIN32
TEST_P(RestoreTest, EveryKillLeavesTheFilesAsBeforeOrRestoredAndTheNextOpenFinishes) {
  int kills = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at disk change " + std::to_string(n));
    PutBack(edited);
    const bool killed = RunKilledAt(n, [&](FileSystem& files) { return Restore(files) == nullptr; });
    kills += killed;
    if (!killed) {
      EXPECT_EQ(Files(), pristine);
      ExpectNoLeftover();
      break;
    }
    // Before the commit record is whole the game's files are untouched; once it is
    // removed they are all restored. In between, the next open completes them
    // before anything reads the package.
    const bool committed = fs::exists(game / "DATA0.VLK.commit");
    const GameFiles now = Files();
    if (!committed) {
      EXPECT_TRUE(now == edited || now == pristine);
    }
    const Recovery recovery = RecoverInterruptedSave(DefaultFileSystem(), game / "DATA0.VLK", packs);
    if (committed) {
      EXPECT_EQ(recovery, Recovery::Finished);
      EXPECT_EQ(Files(), pristine);
    } else {
      EXPECT_NE(recovery, Recovery::Failed);
      EXPECT_EQ(Files(), now);
    }
    ExpectNoLeftover();
    EXPECT_EQ(Restore(DefaultFileSystem()), nullptr);
    EXPECT_EQ(Files(), pristine);
    if (HasFailure()) break;
  }
  EXPECT_GT(kills, 5);
}
#endif

INSTANTIATE_TEST_SUITE_P(Saves, RestoreTest,
                         ::testing::Values(Scenario{"Append", kPackModeAppend, false},
                                           Scenario{"AppendBigEndian", kPackModeAppend, true},
                                           Scenario{"Full", kPackModeFull, false},
                                           Scenario{"FullBigEndian", kPackModeFull, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::test
