#include "platform/files.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qv {
namespace {

using test::ReadBytes;
using test::TempDir;

TEST(ReadWholeFile, AddsZeroedSpareBytes) {
  TempDir dir;
  test::WriteBytes(dir / "f", {1, 2, 3});
  auto r = ReadWholeFile(DefaultFileSystem(), dir / "f", 5);
  ASSERT_EQ(r.status, ReadFileStatus::Ok);
  EXPECT_EQ(r.size, 3u);
  ASSERT_EQ(r.bytes.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.data(), r.bytes.data() + 8),
            (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReadWholeFile(DefaultFileSystem(), dir / "none").status, ReadFileStatus::CannotOpen);
}

// Fails the rename step, as a full disk or a vanished folder would.
class FailingRename : public FileSystem {
 public:
  bool Rename(const std::filesystem::path&, const std::filesystem::path&) override { return false; }
};

TEST(WriteFileReplacing, ReplacesWholeOrNotAtAll) {
  TempDir dir;
  auto target = dir / "pack.sbd";
  test::WriteBytes(target, {9, 9});
  ASSERT_TRUE(WriteFileReplacing(DefaultFileSystem(), target, "abc", 3));
  EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

  FailingRename failing;
  EXPECT_FALSE(WriteFileReplacing(failing, target, "zzzz", 4));
  EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file left behind";
}

}  // namespace
}  // namespace qv
