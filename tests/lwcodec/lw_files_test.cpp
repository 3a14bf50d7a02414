// The file exports: statuses, and what is left on disk after a failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "lw_test_support.h"
#include "platform/utf8_path.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Names in the folder, to see that a failed call leaves no stray file.
std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Sorted so the result can be compared with a literal vector whatever order the directory
  // iteration yields.
  std::sort(names.begin(), names.end());
  return names;
}

class LwFiles : public ::testing::Test {
 protected:
  // The library's calls take UTF-8 path strings, so every path handed to them goes through this.
  std::string Path(const std::string& name) const { return PathToUtf8(dir / name); }
  TempDir dir;
  // Members are initialized in declaration order, so data must stay above container, whose
  // initializer encodes it; each test gets a fresh folder and these same 50,000 bytes of text.
  const Bytes data = MakeContent(Content::Text, 50000);
  const Bytes container = Encode(data).bytes;
};

TEST_F(LwFiles, DecodeReadsAContainerFile) {
  WriteBytes(dir / "in.lwc", container);
  void* out = nullptr;
  std::uint32_t length = 0;
  ProgressCounter progress;
  ASSERT_EQ(LW_Decode(Path("in.lwc").c_str(), &out, &length, &progress, 3), LW_OK);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + length), data);
  // The count from the file call must match the one for decoding the same container's bytes.
  EXPECT_EQ(progress.messages, DecoderMessages(container));
  LW_Free(out);

  WriteBytes(dir / "plain.bin", data);
  // Readable bytes that are not a container are refused with their own status, apart from a source
  // that cannot be read.
  EXPECT_EQ(LW_Decode(Path("plain.bin").c_str(), &out, &length, nullptr, 0), LW_NOT_CONTAINER);
  EXPECT_EQ(LW_Decode(Path("missing").c_str(), &out, &length, nullptr, 0), LW_SOURCE_FAILED);
  // A folder given as the source fails the same way as a missing file.
  EXPECT_EQ(LW_Decode(PathToUtf8(dir.path()).c_str(), &out, &length, nullptr, 0), LW_SOURCE_FAILED);
  EXPECT_EQ(LW_Decode(nullptr, &out, &length, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_Decode(Path("in.lwc").c_str(), nullptr, &length, nullptr, 0), LW_BAD_ARGUMENT);
}

TEST_F(LwFiles, EncodeWritesTheContainerAndReplacesAnOldFile) {
  // Stale contents first, so the byte comparison proves replacement, and the listing proves
  // nothing besides out.lwc is left behind.
  WriteText(dir / "out.lwc", "old contents");
  ASSERT_EQ(LW_Encode(data.data(), std::uint32_t(data.size()), Path("out.lwc").c_str(), nullptr, 0), LW_OK);
  EXPECT_EQ(ReadBytes(dir / "out.lwc"), container);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.lwc"});
}

TEST_F(LwFiles, FailedEncodeLeavesTheDestinationAsItWas) {
  // Random bytes do not shrink, so the encode stops with LW_NOT_SMALLER; the existing file must
  // keep its text and new.lwc must never appear.
  const Bytes noise = MakeContent(Content::Random, 3000);
  WriteText(dir / "keep.lwc", "keep me");
  EXPECT_EQ(LW_Encode(noise.data(), std::uint32_t(noise.size()), Path("keep.lwc").c_str(), nullptr, 0),
            LW_NOT_SMALLER);
  EXPECT_EQ(ReadText(dir / "keep.lwc"), "keep me");
  EXPECT_EQ(LW_Encode(noise.data(), std::uint32_t(noise.size()), Path("new.lwc").c_str(), nullptr, 0),
            LW_NOT_SMALLER);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"keep.lwc"});

  EXPECT_EQ(LW_Encode(data.data(), std::uint32_t(data.size()), Path("no/such/folder.lwc").c_str(), nullptr, 0),
            LW_DESTINATION_FAILED);
  // Zero length, null data and null path each fail before anything is written, which the listing
  // after them checks: no file named x exists.
  EXPECT_EQ(LW_Encode(data.data(), 0, Path("x").c_str(), nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_Encode(nullptr, 5, Path("x").c_str(), nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_Encode(data.data(), 5, nullptr, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"keep.lwc"});
}

TEST_F(LwFiles, FileToFileRoundTrip) {
  WriteBytes(dir / "a.bin", data);
  ProgressCounter progress;
  ASSERT_EQ(LW_FileEncode(Path("a.bin").c_str(), Path("a.lwc").c_str(), &progress, 1), LW_OK);
  // 6 × 8192 = 49,152 bytes fit in 50,000.
  EXPECT_EQ(progress.messages, 7u);  // six slides in 50,000 bytes, then the end
  // The file call must write the same bytes as the in-memory encode of the fixture.
  EXPECT_EQ(ReadBytes(dir / "a.lwc"), container);
  ASSERT_EQ(LW_FileDecode(Path("a.lwc").c_str(), Path("b.bin").c_str(), nullptr, 0), LW_OK);
  EXPECT_EQ(ReadBytes(dir / "b.bin"), data);
}

// Every failure of the file-to-file calls: the status, and an existing
// destination that stays as it was, or no destination at all.
TEST_F(LwFiles, FileToFileFailuresTouchNoDestination) {
  WriteBytes(dir / "plain.bin", data);
  WriteBytes(dir / "noise.bin", MakeContent(Content::Random, 4000));
  // An empty source is rejected as a bad argument by both directions, not as a non-container.
  WriteBytes(dir / "empty.bin", {});
  struct Case {
    const char* name;
    bool decode;
    std::string source;
    std::uint32_t status;
  } cases[] = {
      {"decode of a file that is no container", true, "plain.bin", LW_NOT_CONTAINER},
      {"decode of a missing source", true, "missing.bin", LW_SOURCE_FAILED},
      {"decode of an empty file", true, "empty.bin", LW_BAD_ARGUMENT},
      {"encode of a missing source", false, "missing.bin", LW_SOURCE_FAILED},
      {"encode of a folder", false, ".", LW_SOURCE_FAILED},
      {"encode of content that does not shrink", false, "noise.bin", LW_NOT_SMALLER},
      {"encode of an empty file", false, "empty.bin", LW_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](const std::string& destination) {
      const std::string source = Path(c.source);
      return c.decode ? LW_FileDecode(source.c_str(), Path(destination).c_str(), nullptr, 0)
                      : LW_FileEncode(source.c_str(), Path(destination).c_str(), nullptr, 0);
    };
    // Rewritten in every case, so one case's outcome cannot hide a change made by the next.
    WriteText(dir / "existing.out", "precious");
    EXPECT_EQ(run("existing.out"), c.status);
    EXPECT_EQ(ReadText(dir / "existing.out"), "precious");
    EXPECT_EQ(run("fresh.out"), c.status);
    EXPECT_FALSE(fs::exists(dir / "fresh.out"));
    // Exactly the three sources and the untouched file: no fresh.out and no stray file from a
    // failed write.
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"empty.bin", "existing.out", "noise.bin", "plain.bin"}));
  }
  // A destination in a missing folder fails only after the source is read.
  EXPECT_EQ(LW_FileEncode(Path("plain.bin").c_str(), Path("no/folder/x").c_str(), nullptr, 0),
            LW_DESTINATION_FAILED);
  EXPECT_EQ(LW_FileDecode(nullptr, Path("x").c_str(), nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_FileEncode(Path("plain.bin").c_str(), nullptr, nullptr, 0), LW_BAD_ARGUMENT);
}

}  // namespace
}  // namespace qv::test
