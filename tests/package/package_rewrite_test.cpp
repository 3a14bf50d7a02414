#include "package/package_rewrite.h"

#include <gtest/gtest.h>

#include <map>

#include "package/block_compression.h"
#include "package/store.h"
#include "package_builder.h"
#include "recording_ui.h"

namespace qv {
namespace {

using test::Bytes;
using test::ReadBytes;
using test::TempDir;

Bytes Content(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed * 31 + i * 7 + (i >> 8));
  return b;
}

std::string PackName(int block) {
  char name[32];
  std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
  return name;
}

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

TEST_F(RewriteTest, SecondAppendMovesEarlierAppendedBlocksAgain) {
  MakePackage({{2000, 2984, 100}, {500}});
  Edit(2, Content(1000, 50));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
  DeletePacks();
  const std::uint64_t end = Entry(2).offset;
  EXPECT_EQ(end, 5152u);  // after block 3, which ends at 5124
  Edit(1, Content(300, 51));
  ASSERT_TRUE(RewritePackages(store, packs.path(), kPackModeAppend));
  // Block 2 lay past the natural end (still 5152): it is saved by pass 1 and appended
  // again after block 1, in index order.
  EXPECT_EQ(Entry(1).offset, 5152u);
  EXPECT_EQ(Entry(2).offset, 5152u + 320u);
  EXPECT_TRUE(std::filesystem::exists(packs / PackName(2)));
  DeletePacks();
  ExpectAllBlocksNew(false);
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

// Fails the n-th file operation, counting every call through the seam.
class FaultyFiles : public FileSystem {
 public:
  int failAt = 0, calls = 0;
  bool Hit(const char* w = __builtin_FUNCTION()) { ++calls; if (getenv("QV_TRACE") && calls == failAt) fprintf(stderr, "op %d %s\n", calls, w); return failAt > 0 && calls == failAt; }
  int OpenRead(const std::filesystem::path& p) override { return Hit() ? -1 : FileSystem::OpenRead(p); }
  int OpenReadWrite(const std::filesystem::path& p) override { return Hit() ? -1 : FileSystem::OpenReadWrite(p); }
  int Create(const std::filesystem::path& p) override { return Hit() ? -1 : FileSystem::Create(p); }
  std::optional<std::uint64_t> Size(int fd) override { return Hit() ? std::nullopt : FileSystem::Size(fd); }
  bool Resize(int fd, std::uint64_t l) override { return !Hit() && FileSystem::Resize(fd, l); }
  void* Map(int fd, std::uint64_t o, std::size_t l, bool w) override { return Hit() ? nullptr : FileSystem::Map(fd, o, l, w); }
  bool ReadAt(int fd, void* b, std::size_t l, std::uint64_t o) override { return !Hit() && FileSystem::ReadAt(fd, b, l, o); }
  bool WriteAt(int fd, const void* b, std::size_t l, std::uint64_t o) override { return !Hit() && FileSystem::WriteAt(fd, b, l, o); }
  bool Sync(int fd) override { return !Hit() && FileSystem::Sync(fd); }
  bool Rename(const std::filesystem::path& a, const std::filesystem::path& b) override { return !Hit() && FileSystem::Rename(a, b); }
  bool Link(const std::filesystem::path& a, const std::filesystem::path& b) override { return !Hit() && FileSystem::Link(a, b); }
  bool CreateDirectories(const std::filesystem::path& p) override { return !Hit() && FileSystem::CreateDirectories(p); }
  bool Exists(const std::filesystem::path& p) override { return !Hit() && FileSystem::Exists(p); }
};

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
    // Read with the packs, every block is its old or its new content.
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
