// Small read-only views as copies: the same bytes as a mapping, mappings kept for
// large and writable views, and a view past the file's end refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/copied_views.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

// Writes a file three times `kCopiedViewLimit` long, so every view in the tests fits inside it,
// with a byte pattern that depends on position.
class CopiedViewsTest : public ::testing::Test {
 protected:
  CopiedViewsTest() {
    // Three times the limit leaves room for the largest case, offset 0 with length 2 × limit, and
    // for offset 65536 with limit + 1.
    bytes.resize(3 * CopiedViewFileSystem::kCopiedViewLimit);
    // The byte repeats every 256 positions within a 4096-byte page, and `i >> 12` shifts each
    // page, so a view read from the wrong page differs. For example, byte 4096 is (4096·131 + 1)
    // mod 256 = 1.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 131 + (i >> 12));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  TempDir dir;
  std::filesystem::path path = dir / "data";
  std::vector<std::uint8_t> bytes;
  CopiedViewFileSystem files;
};

TEST_F(CopiedViewsTest, ViewsHoldTheFilesBytesWhetherCopiedOrMapped) {
  const int fd = files.OpenRead(path);
  ASSERT_GE(fd, 0);
  const std::size_t limit = CopiedViewFileSystem::kCopiedViewLimit;
  struct Case {
    std::uint64_t offset;
    std::size_t length;
  };
  // These cases sit on both sides of `kCopiedViewLimit`, from 1 byte to twice the limit. Both a
  // copy and a mapping must give the same bytes.
  for (const Case c : {Case{0, 1}, Case{65536, 4096}, Case{0, limit}, Case{65536, limit + 1}, Case{0, 2 * limit}}) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    auto* view = static_cast<const std::uint8_t*>(files.Map(fd, c.offset, c.length, false));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, bytes.data() + c.offset, c.length), 0);
    // `Unmap` takes a non-const pointer, so the cast is only there to hand the view back.
    files.Unmap(const_cast<std::uint8_t*>(view), c.length);
  }
  // Past the end of the file: refused, nothing handed out.
  EXPECT_EQ(files.Map(fd, bytes.size() - 4096, 8192, false), nullptr);
  files.Close(fd);
}

TEST_F(CopiedViewsTest, AWritableViewStillWritesTheFile) {
  const int fd = files.OpenReadWrite(path);
  ASSERT_GE(fd, 0);
  // The view is writable, so it is kept as a mapping whatever its size.
  auto* view = static_cast<std::uint8_t*>(files.Map(fd, 4096, 4096, true));
  ASSERT_NE(view, nullptr);
  // `bytes[4096]` is 1, so this writes 2 through the view.
  view[0] = std::uint8_t(bytes[4096] + 1);
  files.Unmap(view, 4096);
  std::uint8_t back = 0;
  // `ReadAt` reads through the descriptor after the unmap, which shows the change reached the file
  // itself.
  ASSERT_TRUE(files.ReadAt(fd, &back, 1, 4096));
  EXPECT_EQ(back, std::uint8_t(bytes[4096] + 1));
  files.Close(fd);
}

}  // namespace
}  // namespace qv::test
