#include "package/package_rewrite.h"

#include <gtest/gtest.h>

#include <map>

#include "package/block_compression.h"
#include "package/package_commit.h"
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

class RewriteTest : public ::testing::Test {
 protected:
  // Data files of the given block sizes; block numbers run on across files.
  void MakePackage(const std::vector<std::vector<std::size_t>>& sizes, bool big = false) {
    std::vector<std::vector<Bytes>> files;
    int n = 0;
    for (const auto& list : sizes) {
      files.emplace_back();
      for (std::size_t s : list) {
        ++n;
        old[n] = Content(s, n);
        files.back().push_back(old[n]);
      }
    }
    test::WritePackage(game.path(), files, big);
    Reopen();
  }

  // Data file 1 with records that share bytes: block 4 on the same bytes as block
  // 2, block 5 inside block 3, and block 6, the last in index order, inside block 2,
  // so that its natural end (2368) lies below bytes that blocks 2 to 5 use. Data
  // file 2 plain.
  void MakeSharedPackage(bool big) {
    Bytes data1(5088, 0), data2(1024, 0);
    auto fill = [](Bytes& data, std::size_t at, std::size_t size, int seed) {
      const Bytes b = Content(size, seed);
      std::copy(b.begin(), b.end(), data.begin() + std::ptrdiff_t(at));
    };
    fill(data1, 0, 1000, 1);
    fill(data1, 1024, 2000, 2);
    fill(data1, 3072, 2000, 3);
    fill(data2, 0, 700, 7);
    fill(data2, 704, 300, 8);
    const std::vector<IndexEntry> records = {{0, 1000, 1000, 1},    {1024, 2000, 2000, 2}, {3072, 2000, 2000, 3},
                                             {1024, 2000, 2000, 4}, {4000, 300, 300, 5},   {2048, 300, 300, 6},
                                             {0, 700, 700, 7},      {704, 300, 300, 8}};
    test::WriteBytes(game / "DATA1.VLK", data1);
    test::WriteBytes(game / "DATA2.VLK", data2);
    test::WriteBytes(game / "DATA0.VLK", test::IndexImage(records, big));
    Reopen();
    old.clear();
    for (int n = 1; n <= 8; ++n) old[n] = ReadBlock(n, false);
  }

  void Reopen() {
    store.packageIndex.Clear();
    ReadPackageIndex(store, game / "DATA0.VLK");
    ASSERT_TRUE(ui.shown.empty()) << ui.shown[0].text;
  }

  void Edit(int n, Bytes bytes) {
    std::filesystem::create_directories(packs.path());
    test::WriteBytes(packs / PackName(n), bytes);
    edited[n] = std::move(bytes);
  }

  // The block's stored bytes as the browser reads them: its pack when there is one,
  // else its range of its data file.
  Bytes ReadBlock(int n, bool withPacks = true) {
    if (withPacks && std::filesystem::exists(packs / PackName(n))) return ReadBytes(packs / PackName(n));
    const auto& e = store.packageIndex.entries[std::size_t(n - 1)];
    Bytes file = ReadBytes(DataFileName(store.packageIndex, *DataFileOfBlock(store.packageIndex, n)));
    if (e.offset + e.storedSize > file.size()) return {};
    return Bytes(file.begin() + std::ptrdiff_t(e.offset), file.begin() + std::ptrdiff_t(e.offset + e.storedSize));
  }

  void ExpectAllBlocksNew(bool withPacks) {
    for (const auto& [n, bytes] : old) {
      const Bytes& want = edited.count(n) ? edited[n] : bytes;
      EXPECT_EQ(ReadBlock(n, withPacks), want) << "block " << n;
    }
  }

  void DeletePacks() { std::filesystem::remove_all(packs.path()); }

  std::uint64_t Length(int k) { return std::filesystem::file_size(game / ("DATA" + std::to_string(k) + ".VLK")); }
  const IndexEntry& Entry(int n) { return store.packageIndex.entries[std::size_t(n - 1)]; }

  TempDir game, packs;
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), game.path()};
  std::map<int, Bytes> old, edited;
};

TEST_F(RewriteTest, AppendPlacesEditsAtTheNaturalEnd) {
  MakePackage({{2000, 2984}, {700, 300}});  // data file 1 ends at 5000
  const IndexEntry before = Entry(2);
  Edit(1, Content(1000, 99));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(Entry(1).offset, 5024u);
  EXPECT_EQ(Entry(1).storedSize, 1000u);
  EXPECT_EQ(Entry(1).unpackedSize, 1000u);
  EXPECT_EQ(Entry(1).extra, 0x1111u);
  EXPECT_EQ(Entry(2).offset, before.offset);
  EXPECT_EQ(Length(1), 6048u);
  EXPECT_EQ(Length(2), 1024u);  // only cut at its natural end
  EXPECT_EQ(store.packageIndex.dataFileCount, 2);
  DeletePacks();
  ExpectAllBlocksNew(false);
  // The 32-byte header is carried unchanged.
  Bytes index = ReadBytes(game / "DATA0.VLK");
  for (int i = 0; i < 32; ++i) EXPECT_EQ(index[std::size_t(i)], 0xA0 + i);
}

// Blocks an earlier append left past the natural end keep their bytes while the old
// index uses them: a new copy goes to free space after them, and the space of a
// copy no index uses any more is taken again by a later Save.
TEST_F(RewriteTest, LaterAppendsNeverWriteOverBytesTheOldIndexUses) {
  MakePackage({{2000, 2984, 100}, {500}});
  Edit(2, Content(1000, 50));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
  DeletePacks();
  EXPECT_EQ(Entry(2).offset, 5152u);  // after block 3, which ends at 5124
  struct Step {
    int block;
    std::size_t size;
    std::uint64_t offset, fileLength;
  };
  const Step steps[] = {
      {1, 300, 6176, 6496},   // block 2's bytes are in use: after them
      {2, 200, 6496, 6720},   // block 2's old copy is still in use until this Save commits
      {1, 300, 5152, 6720},   // the space block 2 left is free now
      {2, 1000, 5472, 6496},  // so is the space block 1 left, up to block 2's old copy
  };
  int seed = 51;
  for (const Step& step : steps) {
    SCOPED_TRACE("block " + std::to_string(step.block));
    for (auto& [n, bytes] : edited) old[n] = bytes;
    edited.clear();
    Edit(step.block, Content(step.size, seed++));
    const IndexEntry before = Entry(3 - step.block);
    ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
    EXPECT_EQ(Entry(step.block).offset, step.offset);
    EXPECT_EQ(Entry(3 - step.block).offset, before.offset);  // the other block stays where it is
    EXPECT_EQ(Length(1), step.fileLength);
    EXPECT_FALSE(std::filesystem::exists(packs / PackName(3 - step.block)));
    DeletePacks();
    ExpectAllBlocksNew(false);
  }
}

TEST_F(RewriteTest, ProgressCountsThePacksOfAnAppendAndEveryBlockOfAFullRewrite) {
  MakePackage({{2000, 2984, 100}, {500}});
  Edit(1, Content(300, 1));
  Edit(3, Content(300, 3));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
  const RewriteProgress progress = [&](std::uint64_t done, std::uint64_t total) { steps.emplace_back(done, total); };
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend, progress));
  EXPECT_EQ(steps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {2, 2}}));
  DeletePacks();
  steps.clear();
  Edit(2, Content(10, 2));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeFull, progress));
  EXPECT_EQ(steps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
}

TEST_F(RewriteTest, FullRewriteAlignsEveryBlockTo256) {
  MakePackage({{100, 0, 700}, {300, 20}, {1000}});
  Edit(4, Content(777, 7));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeFull));
  EXPECT_TRUE(ui.shown.empty());
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(Entry(n).offset % 256, 0u) << n;
  EXPECT_EQ(Entry(3).offset, 256u);
  EXPECT_EQ(Entry(3).storedSize, 700u);
  EXPECT_EQ(Entry(4).offset, 0u);
  EXPECT_EQ(Entry(4).unpackedSize, 777u);
  EXPECT_EQ(Entry(5).offset, 1024u);
  EXPECT_EQ(Length(1), 256u + 768u);
  EXPECT_EQ(Length(2), 1024u + 256u);
  EXPECT_EQ(store.packageIndex.dataFileCount, 3);
  EXPECT_FALSE(std::filesystem::exists(game / "DATA1.VLK.new"));
  EXPECT_FALSE(std::filesystem::exists(game / "DATA1.VLK.old"));
  DeletePacks();
  ExpectAllBlocksNew(false);
}

// Every byte a record uses survives a Save of either strategy in either byte order:
// records on the same bytes, inside others, and out of order. The append leaves them
// where they are; the full rewrite keeps records on the same bytes together.
TEST_F(RewriteTest, RecordsThatShareBytesKeepThem) {
  for (bool big : {false, true}) {
    for (int mode : {kPackModeAppend, kPackModeFull}) {
      SCOPED_TRACE(std::string(big ? "big-endian " : "little-endian ") + (mode == kPackModeFull ? "full" : "append"));
      store.packageBigEndian = false;
      DeletePacks();
      edited.clear();
      MakeSharedPackage(big);
      const std::vector<IndexEntry> before = store.packageIndex.entries;
      Edit(1, Content(1500, 90));
      Edit(6, Content(40, 91));
      ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
      EXPECT_TRUE(ui.shown.empty());
      DeletePacks();
      ExpectAllBlocksNew(false);
      EXPECT_EQ(Entry(4).offset, Entry(2).offset);
      if (mode == kPackModeAppend) {
        for (int n : {2, 3, 4, 5, 7, 8}) EXPECT_EQ(Entry(n).offset, before[std::size_t(n - 1)].offset) << n;
        EXPECT_EQ(Entry(1).offset, 5088u);  // past block 3's end, not at the natural end
      }
      // A second Save over the first one's appended blocks.
      for (auto& [n, bytes] : edited) old[n] = bytes;
      edited.clear();
      Edit(1, Content(700, 92));
      Edit(5, Content(3000, 93));
      ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
      DeletePacks();
      ExpectAllBlocksNew(false);
    }
  }
}

// A data file shorter than its records (a cut copy): the Save is refused before
// anything is written, naming the file and the bytes missing; the packs stay. A
// Save that replaces the damaged block itself goes on.
TEST_F(RewriteTest, AShortDataFileIsRefusedBeforeAnythingIsWritten) {
  for (int mode : {kPackModeAppend, kPackModeFull}) {
    DeletePacks();
    edited.clear();
    MakePackage({{2000, 2984, 100}, {700, 300}});  // block 3 lies at 5024 … 5124
    std::filesystem::resize_file(game / "DATA1.VLK", 5000);
    Edit(4, Content(500, 60));
    const Bytes index = ReadBytes(game / "DATA0.VLK"), data1 = ReadBytes(game / "DATA1.VLK"),
                data2 = ReadBytes(game / "DATA2.VLK");
    ui.Clear();
    EXPECT_FALSE(RewritePackages(store, packs.path(), mode));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_NE(ui.shown[0].text.find("124"), std::string::npos) << ui.shown[0].text;
    EXPECT_NE(ui.shown[0].text.find("DATA1.VLK"), std::string::npos) << ui.shown[0].text;
    EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
    EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
    EXPECT_EQ(ReadBytes(game / "DATA2.VLK"), data2);
    EXPECT_EQ(ReadBytes(packs / PackName(4)), edited[4]);
    ui.Clear();
    Edit(3, Content(90, 61));
    ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
    EXPECT_TRUE(ui.shown.empty());
    old.erase(3);  // its old bytes were never whole
    DeletePacks();
    ExpectAllBlocksNew(false);
  }
}

// A game folder whose files are symbolic links to files elsewhere: every file is
// written at its real place, and the links stay links.
TEST_F(RewriteTest, AGameFolderOfLinksIsWrittenThroughTheLinks) {
  TempDir links;
  for (int mode : {kPackModeAppend, kPackModeFull}) {
    DeletePacks();
    edited.clear();
    MakePackage({{2000, 300}, {700, 300}});
    for (int k = 0; k <= 2; ++k) {
      const std::string name = "DATA" + std::to_string(k) + ".VLK";
      std::filesystem::remove(links / name);
      std::filesystem::create_symlink(game / name, links / name);
    }
    store.packageIndex.Clear();
    ReadPackageIndex(store, links / "DATA0.VLK");
    Edit(2, Content(900, 80));
    Edit(3, Content(100, 81));  // the first block of data file 2: an append takes the full road
    ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
    EXPECT_TRUE(ui.shown.empty());
    for (const auto& entry : std::filesystem::directory_iterator(links.path()))
      EXPECT_TRUE(std::filesystem::is_symlink(entry.symlink_status())) << entry.path();
    for (const auto& entry : std::filesystem::directory_iterator(game.path()))
      EXPECT_EQ(entry.path().extension(), ".VLK") << entry.path();
    Reopen();  // the real files hold the edits
    DeletePacks();
    ExpectAllBlocksNew(false);
  }
}

TEST_F(RewriteTest, UnpackedSizeFromThePack) {
  MakePackage({{100, 100, 100}});
  Bytes zp1(2100, 0);
  test::Put32(zp1, 0, kZp1Magic);
  test::Put32(zp1, 4, 300000);
  Bytes lwc = {'L', 'W', 'C', 0x1A};
  lwc.resize(300, 0);
  test::Put32(lwc, 4, 4444);
  Edit(1, zp1);
  Edit(2, lwc);
  Edit(3, Content(777, 1));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
  EXPECT_EQ(Entry(1).unpackedSize, 300000u);
  EXPECT_EQ(Entry(2).unpackedSize, 4444u);
  EXPECT_EQ(Entry(3).unpackedSize, 777u);
}

TEST_F(RewriteTest, BigEndianRecordsRoundTrip) {
  for (int mode : {kPackModeAppend, kPackModeFull}) {
    store.packageBigEndian = false;
    edited.clear();
    DeletePacks();
    MakePackage({{64, 64}, {64}}, /*big=*/true);
    ASSERT_TRUE(store.packageBigEndian);
    Edit(2, Content(90, 3));
    ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
    Bytes index = ReadBytes(game / "DATA0.VLK");
    // Record 1 (block 2): offset, unpacked and stored size as big-endian 64-bit values.
    EXPECT_EQ(LoadLE64(index.data() + 64 + 16), __builtin_bswap64(90));
    EXPECT_EQ(Entry(2).storedSize, 90u);
    DeletePacks();
    ExpectAllBlocksNew(false);
  }
}

TEST_F(RewriteTest, FirstBlockOfALaterDataFileKeepsOffsetZero) {
  MakePackage({{100, 100}, {200, 50}});
  Edit(3, Content(400, 9));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
  EXPECT_EQ(store.packageIndex.dataFileCount, 2);
  EXPECT_EQ(Entry(3).offset, 0u);
  DeletePacks();
  ExpectAllBlocksNew(false);
}

TEST_F(RewriteTest, EmptyFirstBlockDoesNotSplitDataFileOne) {
  MakePackage({{0, 100, 100}, {60}});
  // Data file 1's last block is edited away: the natural end drops and block 2 must
  // not be appended at offset 0, where it would start a data file.
  Edit(2, Content(40, 2));
  for (int mode : {kPackModeAppend, kPackModeFull}) {
    ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
    EXPECT_EQ(store.packageIndex.dataFileCount, 2);
    EXPECT_EQ(store.packageIndex.fileEntries[0].size(), 3u);
    ExpectAllBlocksNew(true);
  }
}

// Edits no record can describe: the first block of a later data file made empty
// (no bytes, or a zp1 container that says it unpacks to 0 bytes) would join its
// data file to the one before, and block 1 of a big-endian package with an
// unpacked size of 0 or 0x01000000 would make the index read as little-endian. The
// Save refuses them, naming the block, before anything is written.
TEST_F(RewriteTest, AnEditTheIndexCannotDescribeIsRefusedBeforeAnythingIsWritten) {
  auto zp1Saying = [](std::uint32_t unpacked, bool big) {
    Bytes z(64, 0);
    test::Put32(z, 0, kZp1Magic, big);
    test::Put32(z, 4, unpacked, big);
    return z;
  };
  const struct {
    const char* name;
    bool big;
    int block;
    std::uint32_t unpacked;  // of a zp1 pack; ~0u: an empty pack
    const char* named;       // in the refusal
  } cases[] = {
      {"empty first block of DATA2", false, 3, ~0u, "DATA2.VLK"},
      {"empty first block of DATA2, big-endian", true, 3, ~0u, "DATA2.VLK"},
      {"zp1 of unpacked size 0 first in DATA2", false, 3, 0, "DATA2.VLK"},
      {"zp1 of unpacked size 0 first in DATA2, big-endian", true, 3, 0, "DATA2.VLK"},
      {"empty block 1, big-endian", true, 1, ~0u, "数据块 1"},
      {"block 1 of unpacked size 0x01000000, big-endian", true, 1, 0x01000000, "16777216"},
  };
  for (const auto& c : cases) {
    for (int mode : {kPackModeAppend, kPackModeFull}) {
      SCOPED_TRACE(std::string(c.name) + (mode == kPackModeFull ? ", full" : ", append"));
      DeletePacks();
      edited.clear();
      store.packageBigEndian = false;
      MakePackage({{100, 100}, {200, 50}}, c.big);
      Edit(2, Content(40, 1));  // an edit that fits, saved with it or not at all
      Edit(c.block, c.unpacked == ~0u ? Bytes{} : zp1Saying(c.unpacked, c.big));
      const Bytes index = ReadBytes(game / "DATA0.VLK"), data1 = ReadBytes(game / "DATA1.VLK"),
                  data2 = ReadBytes(game / "DATA2.VLK");
      ui.Clear();
      EXPECT_FALSE(RewritePackages(store, packs.path(), mode));
      ASSERT_EQ(ui.shown.size(), 1u);
      EXPECT_NE(ui.shown[0].text.find(c.named), std::string::npos) << ui.shown[0].text;
      EXPECT_NE(ui.shown[0].text.find("数据块 " + std::to_string(c.block)), std::string::npos) << ui.shown[0].text;
      EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), index);
      EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
      EXPECT_EQ(ReadBytes(game / "DATA2.VLK"), data2);
      for (const auto& [n, bytes] : edited) EXPECT_EQ(ReadBytes(packs / PackName(n)), bytes);
      ui.Clear();
      Reopen();
      EXPECT_EQ(store.packageIndex.dataFileCount, 2);
      EXPECT_EQ(store.packageBigEndian, c.big);
    }
  }
  // The same blocks with a size the index can hold are saved.
  for (const bool big : {false, true}) {
    DeletePacks();
    edited.clear();
    store.packageBigEndian = false;
    MakePackage({{100, 100}, {200, 50}}, big);
    Edit(1, zp1Saying(0x01000001, big));
    Edit(3, zp1Saying(5, big));
    ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeFull));
    EXPECT_EQ(store.packageIndex.dataFileCount, 2);
    EXPECT_EQ(store.packageBigEndian, big);
    EXPECT_EQ(Entry(3).offset, 0u);
    EXPECT_EQ(Entry(3).unpackedSize, 5u);
  }
}

// A record whose unpacked size needs more than 32 bits starts its data file; a
// full rewrite that copies it keeps the whole field, so the files stay apart.
TEST_F(RewriteTest, AFullRewriteKeepsAnUnpackedSizeAbove32Bits) {
  const std::vector<IndexEntry> records = {{0, 100, 100, 1}, {0, 0x100000000ull + 60, 60, 2}, {64, 60, 60, 3}};
  test::WriteBytes(game / "DATA1.VLK", Content(100, 1));
  Bytes data2 = Content(60, 2);
  data2.resize(64, 0);
  const Bytes third = Content(60, 3);
  data2.insert(data2.end(), third.begin(), third.end());
  test::WriteBytes(game / "DATA2.VLK", data2);
  test::WriteBytes(game / "DATA0.VLK", test::IndexImage(records));
  Reopen();
  ASSERT_EQ(store.packageIndex.dataFileCount, 2);
  Edit(1, Content(30, 9));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeFull));
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(store.packageIndex.dataFileCount, 2);
  EXPECT_EQ(Entry(2).unpackedSize, 0x100000000ull + 60);
  DeletePacks();
  EXPECT_EQ(ReadBlock(3, false), third);
}

// An index that starts an eighth data file is read up to it; a Save writes the
// records it read and carries the rest unchanged, and the new index reads as the old.
TEST_F(RewriteTest, AnIndexCutByAnEighthDataFileStillSaves) {
  for (int mode : {kPackModeAppend, kPackModeFull}) {
    DeletePacks();
    edited.clear();
    test::WritePackage(game.path(), std::vector<std::vector<Bytes>>(8, std::vector<Bytes>{Content(40, 1)}));
    store.packageIndex.Clear();
    ReadPackageIndex(store, game / "DATA0.VLK");
    ASSERT_EQ(ui.Texts(), std::vector<std::string>{"超出最大分包数了！"});
    ui.Clear();
    ASSERT_EQ(store.packageIndex.blockCount(), 7);
    const Bytes index = ReadBytes(game / "DATA0.VLK");
    Edit(1, Content(100, 9));
    ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"超出最大分包数了！"});  // the reading again
    ui.Clear();
    const Bytes after = ReadBytes(game / "DATA0.VLK");
    EXPECT_TRUE(std::equal(after.end() - 32, after.end(), index.end() - 32));
    EXPECT_EQ(store.packageIndex.blockCount(), 7);
    EXPECT_EQ(ReadBlock(1, false), Content(100, 9));
  }
}

using test::FaultyFiles;

// The step before writing runs once per Save, holding the Save's lock (no second
// holder gets it), after an interrupted Save was finished, on the index that Save
// left; when it says no, nothing is written.
TEST_F(RewriteTest, TheStepBeforeWritingRunsUnderTheLockAfterRecovery) {
  MakePackage({{100, 200}, {300}});
  // A full rewrite cut short past its commit point: the new index waits as ".new".
  class IndexRenameFails : public FileSystem {
   public:
    bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
      return to.filename() != "DATA0.VLK" && FileSystem::Rename(from, to);
    }
  } failing;
  FileSystem plain;
  const PackageFiles files = ResolvePackageFiles(plain, game / "DATA0.VLK");
  Bytes changed = ReadBytes(game / "DATA0.VLK");
  changed[32 + 24] ^= 1;  // block 1's last field, which no Save changes
  test::WriteBytes(game / "DATA0.VLK.new", changed);
  bool committed = false;
  ASSERT_FALSE(CommitRenames(failing, files, {{game / "DATA0.VLK.new", game / "DATA0.VLK"}}, committed));
  ASSERT_TRUE(committed);
  const std::uint64_t extra = Entry(1).extra ^ 1;
  Edit(2, Content(50, 9));

  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    int calls = 0;
    const Bytes data1 = ReadBytes(game / "DATA1.VLK");
    const bool saved = RewritePackages(store, packs.path(), kPackModeAppend, {}, [&] {
      ++calls;
      EXPECT_TRUE(PackageLock(plain, files, std::chrono::milliseconds(0)).busy());
      EXPECT_FALSE(std::filesystem::exists(files.Journal()));
      EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), changed);
      EXPECT_EQ(Entry(1).extra, extra);
      return allow;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(saved, allow);
    if (!allow) {
      EXPECT_EQ(ReadBytes(game / "DATA0.VLK"), changed);
      EXPECT_EQ(ReadBytes(game / "DATA1.VLK"), data1);
      EXPECT_TRUE(ui.shown.empty());
    }
  }
  EXPECT_EQ(ReadBlock(2, false), Content(50, 9));
}


class RewriteFaultTest : public RewriteTest, public ::testing::WithParamInterface<int> {};

TEST_P(RewriteFaultTest, EveryFailureKeepsThePackageReadable) {
  const int mode = GetParam();
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE("failing operation " + std::to_string(failAt));
    DeletePacks();
    edited.clear();
    store.packageBigEndian = false;
    MakePackage({{2000, 2984, 100}, {700, 300}, {50}});
    // An earlier append left block 2 past data file 1's natural end.
    Edit(2, Content(1000, 70));
    ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
    DeletePacks();
    for (auto& [n, bytes] : edited) old[n] = bytes;
    edited.clear();
    Edit(1, Content(500, 71));
    Edit(5, Content(3000, 72));
    const auto packsBefore = edited;

    FaultyFiles faulty;
    faulty.failAt = failAt;
    Store faultyStore{ui, faulty, game.path()};
    faultyStore.packageIndex = store.packageIndex;
    ui.Clear();
    const bool ok = RewritePackages(faultyStore, packs.path(), mode);
    if (faulty.calls < failAt) {
      ASSERT_TRUE(ok);  // every operation has had its turn
      break;
    }
    if (ok) {  // worked around (a read-only open), or only the closing re-read failed
      ui.Clear();
      Reopen();
      DeletePacks();
      ExpectAllBlocksNew(false);
      continue;
    }
    EXPECT_EQ(ui.shown.size(), 1u);
    ui.Clear();
    for (const auto& [n, bytes] : packsBefore) EXPECT_EQ(ReadBytes(packs / PackName(n)), bytes);
    // Opened again (which finishes a committed Save first), and read with the packs,
    // every block is its old or its new content.
    EXPECT_NE(RecoverInterruptedSave(DefaultFileSystem(), game / "DATA0.VLK", packs.path()), Recovery::Failed);
    Reopen();
    for (const auto& [n, bytes] : old) {
      Bytes got = ReadBlock(n);
      EXPECT_TRUE(got == bytes || (edited.count(n) && got == edited[n])) << "block " << n;
    }
    // Save again without the fault: it completes.
    ASSERT_TRUE(RewritePackages(store, packs.path(), mode));
    DeletePacks();
    ExpectAllBlocksNew(false);
    for (auto p : std::filesystem::directory_iterator(game.path()))
      EXPECT_EQ(p.path().extension(), ".VLK") << p.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RewriteFaultTest, ::testing::Values(kPackModeAppend, kPackModeFull),
                         [](const auto& info) { return info.param == kPackModeFull ? "Full" : "Append"; });

}  // namespace
}  // namespace qv
