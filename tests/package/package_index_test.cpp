/*
 * Tests how the package index file is read into a Store: how many records a file length yields,
 * which data file each record falls in, how byte order is chosen, the cap of seven data files, and
 * how data file names are formed. The fixture writes an index image into a temporary folder and
 * reads it through one Store whose RecordingUi records every message shown, so each read replaces
 * the last and tests can check the messages.
 */
#include "package/package_index.h"

#include <gtest/gtest.h>

#include "package/store.h"
#include "package_builder.h"
#include "recording_ui.h"

namespace qv {
namespace {

using test::Bytes;
using test::IndexImage;
using test::TempDir;

class PackageIndexTest : public ::testing::Test {
 protected:
  // Each call overwrites DATA0.VLK and reads it again into the same store, so the returned
  // reference shows only the latest image and packageBigEndian is decided afresh.
  PackageIndex& Read(const Bytes& image) {
    test::WriteBytes(dir / "DATA0.VLK", image);
    ReadPackageIndex(store, dir / "DATA0.VLK");
    return store.packageIndex;
  }

  TempDir dir;
  test::RecordingUi ui;
  // Declared after dir and ui, so both exist when the store is built from them.
  Store store{ui, DefaultFileSystem(), dir.path()};
};

// Stored size defaults to 16, which keeps records with an offset of 0 and a size from counting as
// empty.
IndexEntry E(std::uint64_t offset, std::uint64_t unpacked, std::uint64_t stored = 16,
             std::uint64_t extra = 0) {
  return {offset, unpacked, stored, extra};
}

// Record 3's offset of 0 starts data file 2, so file 1 holds 3 records and file 2 holds 2. Block
// numbers passed to DataFileOfBlock start at 1, so 0 and 6 are out of range.
TEST_F(PackageIndexTest, RecordsAndDataFiles) {
  auto& index = Read(IndexImage({
      E(64, 10, 10, 7),  // record 0 starts data file 1 whatever its offset
      E(0, 0, 0),        // empty block: stays in data file 1
      E(96, 20),
      E(0, 5),  // offset 0 with a size: data file 2
      E(32, 5),
  }));
  ASSERT_EQ(index.blockCount(), 5);
  EXPECT_EQ(index.dataFileCount, 2);
  EXPECT_EQ(index.fileEntries[0].size(), 3u);
  EXPECT_EQ(index.fileEntries[1].size(), 2u);
  EXPECT_EQ(index.entries[0].offset, 64u);
  EXPECT_EQ(index.entries[0].extra, 7u);
  EXPECT_EQ(DataFileOfBlock(index, 3), 0);
  EXPECT_EQ(DataFileOfBlock(index, 4), 1);
  EXPECT_EQ(DataFileOfBlock(index, 6), std::nullopt);
  EXPECT_EQ(DataFileOfBlock(index, 0), std::nullopt);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(PackageIndexTest, RecordCountFromLength) {
  struct Case {
    std::size_t length;
    int blocks;
  } cases[] = {{0, 0}, {32, 0}, {63, 0}, {64, 1}, {95, 1}, {96, 2}, {100, 2}};
  for (const auto& c : cases) {
    Bytes image = IndexImage({E(0, 1), E(0, 0), E(0, 0)});
    image.resize(c.length);
    EXPECT_EQ(Read(image).blockCount(), c.blocks) << c.length;
  }
}

TEST_F(PackageIndexTest, ByteOrderDecidedByFirstUnpackedSize) {
  // 0x100000000 read little-endian is still little-endian.
  Read(IndexImage({E(0, 0x100000000ull)}));
  EXPECT_FALSE(store.packageBigEndian);
  // A big-endian record with unpackedSize 1 reads as 0x0100000000000000 little-endian.
  auto& index = Read(IndexImage({E(0x20, 1, 3, 9), E(0, 2, 4)}, /*big=*/true));
  EXPECT_TRUE(store.packageBigEndian);
  ASSERT_EQ(index.blockCount(), 2);
  EXPECT_EQ(index.entries[0].offset, 0x20u);
  EXPECT_EQ(index.entries[0].unpackedSize, 1u);
  EXPECT_EQ(index.entries[0].storedSize, 3u);
  EXPECT_EQ(index.entries[0].extra, 9u);
  EXPECT_EQ(index.dataFileCount, 2);
  // Each index decides for itself: a little-endian one read next is little-endian,
  // and so is one without records.
  auto& after = Read(IndexImage({E(0, 5, 7)}));
  EXPECT_FALSE(store.packageBigEndian);
  ASSERT_EQ(after.blockCount(), 1);
  EXPECT_EQ(after.entries[0].unpackedSize, 5u);
  Read(IndexImage({E(0x20, 1)}, /*big=*/true));
  EXPECT_TRUE(store.packageBigEndian);
  Read(IndexImage({}));
  EXPECT_FALSE(store.packageBigEndian);
}

TEST_F(PackageIndexTest, EighthDataFileIsRefused) {
  std::vector<IndexEntry> records;
  // Every tenth record has offset 0, so the 80 records make 8 data files of 10 records each;
  // reading stops before the eighth file, leaving 70 blocks.
  for (int i = 0; i < 80; ++i) records.push_back(E(i % 10 == 0 ? 0 : 32 * i, 1));
  auto& index = Read(IndexImage(records));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"超出最大分包数了！"});
  EXPECT_EQ(index.blockCount(), 70);
  EXPECT_EQ(index.dataFileCount, 7);
  EXPECT_EQ(index.fileEntries[6].size(), 10u);
}

TEST_F(PackageIndexTest, UnreadableIndexOpensEmptyWithMessage) {
  ReadPackageIndex(store, dir / "missing" / "DATA0.VLK");
  EXPECT_EQ(store.packageIndex.blockCount(), 0);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"索引文件读取失败！"});
}

TEST(DataFileName, ReplacesTheLastFiveCharacters) {
  PackageIndex index;
  index.indexPath = "/g/Velk/DATA0.VLK";
  EXPECT_EQ(DataFileName(index, 0), std::filesystem::path("/g/Velk/DATA1.VLK"));
  EXPECT_EQ(DataFileName(index, 6), std::filesystem::path("/g/Velk/DATA7.VLK"));
}

TEST(DataFileOfBlock, BoundaryBetweenFiles) {
  PackageIndex index;
  index.entries.resize(150);
  index.fileEntries[0].resize(100);
  index.fileEntries[1].resize(50);
  // Block 100 is the last of the 100 entries in file 0, and block 101 is the first in file 1.
  EXPECT_EQ(DataFileOfBlock(index, 100), 0);
  EXPECT_EQ(DataFileOfBlock(index, 101), 1);
}

}  // namespace
}  // namespace qv
