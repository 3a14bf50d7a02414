/*
 * Tests MappedFile, which reads and writes a file at a movable position through mapped views
 * requested from a FileSystem. MapLog records each Map request's offset and length and can make
 * maps or writes fail, so tests can check view alignment to kGranularity, the bound on view length
 * and behaviour after failures. A refused read must leave both position and buffer untouched. A
 * write sets the file's length as the cases list, growing it with a zero gap or cutting it after
 * the last written byte.
 */
#include "package/mapped_file.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/files.h"
#include "temp_dir.h"

namespace qv {
namespace {

using test::Bytes;
using test::TempDir;

// Records every mapping; can refuse them.
class MapLog : public FileSystem {
 public:
  // The request is logged before the refusal, so failed maps are counted too.
  void* Map(int fd, std::uint64_t offset, std::size_t length, bool writable) override {
    maps.push_back({offset, length});
    return failMaps ? nullptr : FileSystem::Map(fd, offset, length, writable);
  }
  // The failing path writes only a prefix; `&& false` reports failure even when that partial write
  // succeeded.
  bool WriteAt(int fd, const void* buffer, std::size_t length, std::uint64_t offset) override {
    // Half the bytes land before the disk fills up.
    if (failWrites) return FileSystem::WriteAt(fd, buffer, length / 2, offset) && false;
    return FileSystem::WriteAt(fd, buffer, length, offset);
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> maps;
  bool failMaps = false, failWrites = false;
};

// Example: byte 1 with seed 0 is (131 >> 3) = 16; seed shifts the pattern so two calls give
// different data.
Bytes Pattern(std::size_t n, int seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 131 + seed) >> 3);
  return b;
}

std::uint64_t FileLength(const std::filesystem::path& p) { return std::filesystem::file_size(p); }

class MappedFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  MapLog fs;
  std::filesystem::path file = dir / "data";
};

TEST_F(MappedFileTest, ReadMapsWholeGranulesAndKeepsLength) {
  Bytes content = Pattern(200000);
  test::WriteBytes(file, content);
  MappedFile m(fs);
  ASSERT_TRUE(m.Open(file));
  EXPECT_EQ(m.size, 200000u);
  // The 10 bytes straddle offset 65536, yet a single view starting at 0 serves the read.
  m.position = 65530;
  Bytes got(10);
  ASSERT_TRUE(m.Read(got.data(), 10));
  EXPECT_EQ(got, Bytes(content.begin() + 65530, content.begin() + 65540));
  EXPECT_EQ(m.position, 65540u);
  ASSERT_EQ(fs.maps.size(), 1u);
  EXPECT_EQ(fs.maps[0].first, 0u);
  // Reading never changes the file's length.
  EXPECT_EQ(FileLength(file), 200000u);
}

TEST_F(MappedFileTest, ReadRefusals) {
  test::WriteBytes(file, Pattern(1000));
  MappedFile m(fs);
  ASSERT_TRUE(m.Open(file));
  Bytes buf(2000, 0xEE);
  struct Case {
    std::uint64_t position, length;
  } cases[] = {{0, 0}, {0, 1001}, {999, 2}, {1000, 1}, {UINT64_MAX - 5, 10}};
  for (const auto& c : cases) {
    m.position = c.position;
    EXPECT_FALSE(m.Read(buf.data(), c.length)) << c.position << "+" << c.length;
    EXPECT_EQ(m.position, c.position);
  }
  // No refused read wrote into the buffer.
  EXPECT_EQ(buf, Bytes(2000, 0xEE));
  // A file cut behind the accessor's back is not read past its new end.
  std::filesystem::resize_file(file, 10);
  m.position = 0;
  EXPECT_FALSE(m.Read(buf.data(), 500));
}

TEST_F(MappedFileTest, LargeTransfersUseBoundedViews) {
  const std::size_t n = 20 * 1024 * 1024 + 123;
  Bytes content = Pattern(n, 7);
  MappedFile m(fs);
  ASSERT_TRUE(m.Open(file));
  m.position = 65530;
  ASSERT_TRUE(m.Write(content.data(), n));
  EXPECT_EQ(FileLength(file), 65530 + n);
  Bytes back(n);
  m.position = 65530;
  ASSERT_TRUE(m.Read(back.data(), n));
  EXPECT_EQ(back, content);
  // Every view starts on a granule and spans at most 128 granules, so a write of over 20 MiB takes
  // several views.
  for (const auto& [offset, length] : fs.maps) {
    EXPECT_EQ(offset % MappedFile::kGranularity, 0u);
    EXPECT_LE(length, 128u * MappedFile::kGranularity);
  }
  EXPECT_GE(fs.maps.size(), 3u);
}

TEST_F(MappedFileTest, WriteEndsTheFileAtTheLastWrittenByte) {
  struct Case {
    std::size_t fileLength;
    std::uint64_t position, length, wantLength;
  } cases[] = {
      {1000, 1000, 100, 1100},      // append
      {1000, 0, 100, 100},          // cut at the last written byte
      {0, 5000, 10, 5010},          // past the end: the gap is zero
      {200000, 0, 65536, 200000},   // ends on a granule boundary of a longer file: kept
  };
  for (const auto& c : cases) {
    test::WriteBytes(file, Pattern(c.fileLength));
    MappedFile m(fs);
    ASSERT_TRUE(m.Open(file));
    m.position = c.position;
    Bytes data = Pattern(std::size_t(c.length), 3);
    ASSERT_TRUE(m.Write(data.data(), c.length));
    EXPECT_EQ(FileLength(file), c.wantLength) << c.fileLength << "/" << c.position;
    EXPECT_EQ(m.size, c.wantLength);
    Bytes all = test::ReadBytes(file);
    EXPECT_EQ(Bytes(all.begin() + std::ptrdiff_t(c.position), all.begin() + std::ptrdiff_t(c.position + c.length)), data);
    // Only when the write starts past the old end is the gap checked, and its first byte must be
    // zero.
    if (c.position > c.fileLength) {
      EXPECT_EQ(all[c.fileLength], 0);
    }
  }
}

TEST_F(MappedFileTest, FailedWriteLeavesFileAsItWas) {
  test::WriteBytes(file, Pattern(1000));
  MappedFile m(fs);
  ASSERT_TRUE(m.Open(file));
  m.position = 900;
  fs.failWrites = true;
  Bytes data(500, 1);
  // Half of the 500 bytes reach the disk before the failure, yet the file keeps its 1000 bytes and
  // the position stays put.
  EXPECT_FALSE(m.Write(data.data(), data.size()));
  EXPECT_EQ(std::filesystem::file_size(file), 1000u);
  EXPECT_EQ(m.position, 900u);
  // A zero-length write is refused.
  EXPECT_FALSE(m.Write(data.data(), 0));
  fs.failMaps = true;
  Bytes back(10);
  m.position = 0;
  // A refused map makes Read fail.
  EXPECT_FALSE(m.Read(back.data(), 10));
}

TEST_F(MappedFileTest, OpenCreatesAndCutSetsTheEnd) {
  MappedFile m(fs);
  ASSERT_TRUE(m.Open(file));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(m.size, 0u);
  // Cut both grows and shrinks the file.
  ASSERT_TRUE(m.Cut(300));
  EXPECT_EQ(FileLength(file), 300u);
  ASSERT_TRUE(m.Cut(7));
  EXPECT_EQ(FileLength(file), 7u);
  EXPECT_TRUE(m.Sync());
  // Open creates a missing file but fails when its folder does not exist.
  EXPECT_FALSE(m.Open(dir / "no" / "such"));
}

}  // namespace
}  // namespace qv
