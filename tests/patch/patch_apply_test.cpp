// Applying a patch: saved from a pack folder of its own, so that an apply that is
// refused, fails or is killed leaves no pack that a later Save would merge
// without the patch's check.
#include "patch/patch_apply.h"

#include <gtest/gtest.h>

#include <map>

#include "faulty_files.h"
#include "package/package_commit.h"
#include "package/store.h"
#include "package_builder.h"
#include "patch/patch_texts.h"
#include "recording_ui.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

Bytes Content(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed * 29 + i * 5 + (i >> 7));
  return b;
}

class PatchApplyTest : public ::testing::Test {
 protected:
  void MakeGame(bool big = false) {
    fs::remove_all(game.path());
    fs::remove_all(tool.path());
    fs::create_directories(game.path());
    fs::create_directories(tool.path());
    WritePackage(game.path(), {{Content(100, 1), Content(200, 2), Content(300, 3)}, {Content(150, 4), Content(50, 5)}},
                 big);
    store.packageBigEndian = false;
    Open();
    ui.Clear();
  }
  void Open() { ReadPackageIndex(store, game / "DATA0.VLK"); }

  Bytes Block(int n) { return *ReadStoredBlock(store.files(), store.packageIndex, n); }

  // A patch that replaces each block of `edits` as the game holds it now.
  PatchFile PatchOf(const std::map<int, Bytes>& edits) {
    PatchFile patch;
    patch.manifest.gameBlockCount = std::uint32_t(store.packageIndex.blockCount());
    for (const auto& [n, bytes] : edits) {
      PatchEntry e;
      e.block = std::uint32_t(n);
      e.original = Sha256Of(Block(n));
      e.bytes = bytes;
      e.replacement = Sha256Of(bytes);
      patch.entries.push_back(e);
    }
    return patch;
  }

  std::map<std::string, Bytes> GameFiles() {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(game.path()))
      files[entry.path().filename().string()] = ReadBytes(entry.path());
    return files;
  }

  // What an apply may leave in the tool folder: nothing in the shared pack folder,
  // no folder of its own.
  void ExpectNothingLeft() {
    EXPECT_FALSE(fs::exists(tool / "temppacks"));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tool / "applying", ec))
      EXPECT_FALSE(entry.is_directory()) << entry.path();
  }

  TempDir game, tool;
  RecordingUi ui;
  Store store{ui, DefaultFileSystem(), tool.path()};
};

TEST_F(PatchApplyTest, TheEntriesThatFitAreSavedAndTheirOriginalsKept) {
  for (const bool big : {false, true}) {
    for (const int mode : {kPackModeAppend, kPackModeFull}) {
      SCOPED_TRACE(std::string(big ? "big-endian" : "little-endian") + (mode == kPackModeFull ? ", full" : ", append"));
      MakeGame(big);
      const Bytes two = Block(2), four = Block(4);
      const PatchFile patch = PatchOf({{2, Content(333, 20)}, {4, Content(90, 40)}});
      const auto fits = CheckPatch(store, patch);
      EXPECT_EQ(ApplyPatch(store, patch, fits, mode), ApplyOutcome::Applied);
      EXPECT_TRUE(ui.shown.empty()) << ui.shown[0].text;
      EXPECT_EQ(store.packageBigEndian, big);
      EXPECT_EQ(Block(2), Content(333, 20));
      EXPECT_EQ(Block(4), Content(90, 40));
      EXPECT_EQ(Block(5), Content(50, 5));
      OriginalsStore originals(store.files(), tool.path(), game / "DATA0.VLK");
      ASSERT_EQ(originals.Load(), OriginalsStore::Loaded::Ok);
      EXPECT_EQ(originals.ReadKept(2), two);
      EXPECT_EQ(originals.ReadKept(4), four);
      ExpectNothingLeft();
    }
  }
}

// However the apply ends without applying, the game's files are as before, the
// user is told why in an apply's words, and no pack is left anywhere.
TEST_F(PatchApplyTest, ARefusedApplyLeavesNoPackBehind) {
  enum Way { Busy, Overtaken, RefusedBySave, PacksUnwritable };
  const struct {
    const char* name;
    Way way;
    ApplyOutcome outcome;
  } cases[] = {
      {"another Save holds the game", Busy, ApplyOutcome::Busy},
      {"another Save changed a block since the check", Overtaken, ApplyOutcome::Overtaken},
      {"the Save refuses an entry", RefusedBySave, ApplyOutcome::Failed},
      {"the packs cannot be written", PacksUnwritable, ApplyOutcome::CannotWritePacks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeGame();
    // Block 4 is the first of DATA2.VLK: made empty it would join DATA1.VLK.
    const PatchFile patch = PatchOf({{2, Content(333, 20)}, {4, c.way == RefusedBySave ? Bytes{} : Content(90, 40)}});
    const auto fits = CheckPatch(store, patch);
    int lock = -1;
    if (c.way == Busy) lock = store.files().LockFolder(game.path(), std::chrono::milliseconds(0));
    if (c.way == Overtaken) {
      Bytes data1 = ReadBytes(game / "DATA1.VLK");
      data1[std::size_t(store.packageIndex.entries[1].offset)] ^= 0xFF;  // block 2, by another tool
      WriteBytes(game / "DATA1.VLK", data1);
    }
    if (c.way == PacksUnwritable) WriteBytes(tool / "applying", {1});
    const auto before = GameFiles();

    EXPECT_EQ(ApplyPatch(store, patch, fits, kPackModeAppend), c.outcome);
    // Compared while the other Save's lock is still held: on Windows its lock file
    // goes with the lock.
    EXPECT_TRUE(GameFiles() == before);
    if (lock >= 0) store.files().Unlock(lock);
    ASSERT_EQ(ui.shown.size(), 1u);
    const std::string& told = ui.shown[0].text;
    switch (c.way) {
      case Busy: EXPECT_EQ(told, kPatchBusyText); break;
      case Overtaken: EXPECT_EQ(told, kPatchOvertakenText); break;
      case RefusedBySave: EXPECT_NE(told.find("DATA2.VLK"), std::string::npos) << told; break;
      case PacksUnwritable: EXPECT_EQ(told.rfind(kApplyPacksFailedText, 0), 0u) << told; break;
    }
    if (c.way == PacksUnwritable) fs::remove(tool / "applying");
    ExpectNothingLeft();
  }
}

// A failure the Save tells about a file ends in the apply's words: its packs are
// gone, not kept for another Save.
TEST_F(PatchApplyTest, ASaveFailureSaysThePatchPacksWereRemoved) {
  MakeGame();
  class IndexUnwritable : public FileSystem {
   public:
    int Create(const fs::path& path) override {
      return path.filename() == "DATA0.VLK.part" ? -1 : FileSystem::Create(path);
    }
  } files;
  Store failing(ui, files, tool.path());
  ReadPackageIndex(failing, game / "DATA0.VLK");
  const PatchFile patch = PatchOf({{2, Content(333, 20)}});
  const Bytes index = ReadBytes(game / "DATA0.VLK"), two = Block(2);
  EXPECT_EQ(ApplyPatch(failing, patch, CheckPatch(failing, patch), kPackModeAppend), ApplyOutcome::Failed);
  ASSERT_EQ(ui.shown.size(), 1u);
  const std::string& told = ui.shown[0].text;
  EXPECT_EQ(told.find(kSavePacksKeptText), std::string::npos) << told;
  EXPECT_NE(told.find(kPatchPacksRemovedText), std::string::npos) << told;
  EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
  EXPECT_EQ(Block(2), two);
  ExpectNothingLeft();
}

#ifndef _WIN32

// Killed at every call that changes the disk: the game reads each block old or
// new, no pack lies in the shared pack folder for a later Save to merge, and the
// next apply removes what the killed one left and applies the patch.
TEST_F(PatchApplyTest, AKilledApplyLeavesNoPackForAnotherSave) {
  for (int at = 1;; ++at) {
    SCOPED_TRACE("killed at disk change " + std::to_string(at));
    MakeGame();
    const Bytes two = Block(2), four = Block(4);
    const PatchFile patch = PatchOf({{2, Content(333, 20)}, {4, Content(90, 40)}});
    const bool killed = RunKilledAt(at, [&](FileSystem& files) {
      RecordingUi quiet;
      Store child(quiet, files, tool.path());
      ReadPackageIndex(child, game / "DATA0.VLK");
      return ApplyPatch(child, patch, CheckPatch(child, patch), kPackModeFull) == ApplyOutcome::Applied;
    });
    ASSERT_NE(RecoverInterruptedSave(store.files(), game / "DATA0.VLK", tool / "temppacks" / "DATA0.VLK"),
              Recovery::Failed);
    Open();
    EXPECT_TRUE(Block(2) == two || Block(2) == Content(333, 20));
    EXPECT_TRUE(Block(4) == four || Block(4) == Content(90, 40));
    EXPECT_FALSE(fs::exists(tool / "temppacks"));
    if (!killed) {
      ExpectNothingLeft();
      break;
    }
    const auto fits = CheckPatch(store, patch);
    EXPECT_EQ(ApplyPatch(store, patch, fits, kPackModeFull), ApplyOutcome::Applied);
    EXPECT_EQ(Block(2), Content(333, 20));
    EXPECT_EQ(Block(4), Content(90, 40));
    ExpectNothingLeft();
  }
}

#endif

}  // namespace
}  // namespace qv::test
