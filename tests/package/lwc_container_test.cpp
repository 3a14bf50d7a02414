// "LWC" blocks in the tool: the codec library bound from the tool folder's
// Plugins, unpacking, packing and the growth of incompressible blocks.
#include "package/lwc_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "lwcodec/brelcodec.h"
#include "package/block_compression.h"
#include "package/byte_order.h"
#include "package/codec_progress.h"
#include "package/store.h"
#include "recording_ui.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

constexpr char kMissingText[] = "LWC解码库加载失败，无法读写LWC数据块！";

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::filesystem::path ToolFolder() {
  const char* folder = std::getenv("QV_TOOL_FOLDER");
  return folder ? folder : "";
}

Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = std::uint8_t(x >> 24);
  }
  return b;
}

Bytes Text(std::size_t size) {
  const std::string unit = "texture frame sound block package index data ";
  Bytes b;
  for (std::size_t i = 0; b.size() < size; ++i) {
    b.insert(b.end(), unit.begin(), unit.end());
    b.push_back(std::uint8_t('0' + i % 10));
  }
  b.resize(size);
  return b;
}

Bytes LibraryEncode(const Bytes& data) {
  void* out = nullptr;
  std::uint32_t length = 0;
  if (LW_MemoryEncode(data.data(), std::uint32_t(data.size()), &out, &length, nullptr, 0) != LW_OK) return {};
  Bytes c(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + length);
  LW_Free(out);
  return c;
}

// The packing loop done literally: grow by 256 zero bytes until the stream is
// smaller than its input.
Bytes PackedByTheLoop(Bytes content) {
  for (;;) {
    Bytes c = LibraryEncode(content);
    if (!c.empty()) return c;
    content.resize(content.size() + 256, 0);
  }
}

class LwcContainer : public ::testing::Test {
 protected:
  RecordingUi ui;
  Store store{ui, DefaultFileSystem(), ToolFolder()};
};

TEST_F(LwcContainer, BindsTheLibraryInThePluginsFolder) {
  BindCodecLibrary(store);
  ASSERT_NE(store.codec.library, nullptr);
#ifdef _WIN32
  // A program reaches a DLL's functions through import thunks of its own, so the
  // addresses differ; the tests below call through the binding.
  EXPECT_NE(store.codec.decode, nullptr);
  EXPECT_NE(store.codec.encode, nullptr);
  EXPECT_NE(store.codec.release, nullptr);
#else
  // The tool's dlopen finds the same library that this test links.
  EXPECT_EQ(store.codec.decode, &LW_MemoryDecode);
  EXPECT_EQ(store.codec.encode, &LW_MemoryEncode);
  EXPECT_EQ(store.codec.release, &LW_Free);
#endif
  EXPECT_NE(store.codec.library->Symbol("LW_MemoryEncodeLength"), nullptr);
  // Nothing but the exports is visible.
  EXPECT_EQ(store.codec.library->Symbol("_ZN2qv8LwDecodeEPKhjPPvPjS3_j"), nullptr);
}

TEST_F(LwcContainer, UnpacksToAtLeastTheContainersLengthWithAZeroTail) {
  const Bytes aaaa = LibraryEncode(BytesOf("aaaa"));  // 271 bytes for 4
  Unpacked u = UnpackBlock(store, aaaa);
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(u.kind, kLwc);
  ASSERT_EQ(u.content.size(), 271u);
  EXPECT_EQ(Bytes(u.content.begin(), u.content.begin() + 4), BytesOf("aaaa"));
  EXPECT_TRUE(std::all_of(u.content.begin() + 4, u.content.end(), [](std::uint8_t b) { return b == 0; }));

  // A container that compresses well unpacks to exactly its data; bytes after the
  // container are not part of it.
  const Bytes text = Text(100000);
  Bytes stored = LibraryEncode(text);
  stored.insert(stored.end(), 50, 0xEE);
  u = UnpackBlock(store, stored);
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_TRUE(Bytes(u.content.begin(), u.content.end()) == text);
  EXPECT_GE(u.buffer.size(), text.size() + 4096);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(LwcContainer, RefusesDamagedContainersQuietly) {
  const Bytes good = LibraryEncode(Text(5000));
  Bytes corrupt = good;
  for (std::size_t i = 268; i < corrupt.size(); ++i) corrupt[i] = 0xFF;
  Bytes wrongFourth = good;
  wrongFourth[3] = 0;
  const Bytes cases[] = {
      Bytes{'L', 'W', 'C', 0x1A, 1, 0, 0, 0},               // shorter than the header
      Bytes(good.begin(), good.end() - 1),                // P runs past the bytes
      corrupt,                                            // the stream is not valid
      wrongFourth,                                        // "LWC" but not the magic
  };
  for (const Bytes& bytes : cases) {
    const Unpacked u = UnpackBlock(store, bytes);
    EXPECT_EQ(u.kind, kLwc);
    EXPECT_EQ(u.status, UnpackStatus::Damaged);
    EXPECT_TRUE(u.content.empty());
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(LwcContainer, PacksAndUnpacksBack) {
  const Bytes content = Text(300000);
  const Packed p = PackBlock(store, content, kLwc);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(Bytes(p.stored.begin(), p.stored.end()), LibraryEncode(content));
  EXPECT_GE(p.buffer.size(), p.stored.size() + 256);
  const Unpacked u = UnpackBlock(store, p.stored);
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_TRUE(Bytes(u.content.begin(), u.content.end()) == content);
}

// Incompressible content ends with the same container as the literal loop, for
// content where the appended zeros change the literal table and content where they
// do not.
TEST_F(LwcContainer, GrowsIncompressibleContentLikeTheLoop) {
  Bytes allValues(256);
  for (int i = 0; i < 256; ++i) allValues[i] = std::uint8_t(i);
  Bytes manyZeros = Noise(6000, 3);
  for (std::size_t i = 0; i < manyZeros.size(); i += 3) manyZeros[i] = 0;
  Bytes zeroRare = Noise(9000, 4);
  for (auto& b : zeroRare)
    if (b == 0) b = 1;
  // 60 byte values at random: a stream just longer than its input, which one or
  // two steps of zeros make short enough.
  Bytes nearlyPacks = Noise(20000, 6);
  for (auto& b : nearlyPacks) b = std::uint8_t(b % 60 + 100);
  const Bytes cases[] = {Bytes{0x41}, allValues, Noise(3000, 1), Noise(20000, 2), manyZeros, zeroRare,
                         Noise(7680, 5), nearlyPacks};
  for (const Bytes& content : cases) {
    SCOPED_TRACE(content.size());
    const Packed p = PackBlock(store, content, kLwc);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(Bytes(p.stored.begin(), p.stored.end()) == PackedByTheLoop(content));
  }
}

// A 1 MiB incompressible block: the loop would run some two thousand encodes.
// The result is the content plus a multiple of 256 zeros, and one step fewer
// would not pack.
TEST_F(LwcContainer, GrowsALargeIncompressibleBlockInAFewEncodes) {
  static int encodes = 0;
  BindCodecLibrary(store);
  store.codec.encode = [](const void* d, std::uint32_t n, void** o, std::uint32_t* l, void* w, std::uint32_t m) {
    ++encodes;
    return LW_MemoryEncode(d, n, o, l, w, m);
  };
  const Bytes content = Noise(1 << 20, 9);
  const Packed p = PackBlock(store, content, kLwc);
  ASSERT_TRUE(p.ok);
  EXPECT_LE(encodes, 3);
  const Unpacked u = UnpackBlock(store, p.stored);
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  const std::size_t n = LoadLE32(p.stored.data() + 4);  // the unpacked size in the header
  ASSERT_GT(n, content.size());
  EXPECT_EQ((n - content.size()) % 256, 0u);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), u.content.begin()));
  EXPECT_TRUE(std::all_of(u.content.begin() + content.size(), u.content.end(), [](std::uint8_t b) { return b == 0; }));
  Bytes oneLess(u.content.begin(), u.content.begin() + std::ptrdiff_t(n - 256));
  EXPECT_TRUE(LibraryEncode(oneLess).empty());
}

TEST(LwcWithoutLibrary, TellsTheUserOnceAndKeepsGoing) {
  TempDir emptyTool;
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), emptyTool.path());
  const Bytes container = LibraryEncode(Text(2000));
  for (int i = 0; i < 2; ++i) {
    const Unpacked u = UnpackBlock(store, container);
    EXPECT_EQ(u.status, UnpackStatus::CodecMissing);
    EXPECT_TRUE(u.content.empty());
    EXPECT_FALSE(PackBlock(store, Text(2000), kLwc).ok);
  }
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kMissingText});
  EXPECT_EQ(store.codec.decode, nullptr);
}

// A plugin with the decoder but no encoder: "LWC" blocks read, but do not pack.
TEST(LwcWithoutLibrary, AMissingEncoderOnlyStopsPacking) {
  RecordingUi ui;
  Store store(ui, DefaultFileSystem(), QV_PARTIAL_TOOL_FOLDER);
  const Bytes content = Text(3000);
  const Unpacked u = UnpackBlock(store, LibraryEncode(content));
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_TRUE(Bytes(u.content.begin(), u.content.end()) == content);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_FALSE(PackBlock(store, content, kLwc).ok);
  EXPECT_FALSE(PackBlock(store, content, kLwc).ok);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kMissingText});
}

// The library's receiver calls come through as reports of bytes done of the total,
// rising, never past it, with the label given; a decoding ends at its total, an
// encoding's Finish says it is complete.
TEST(CodecProgressTest, ReportsTheLibrarysCallsAsBytesOfTheTotal) {
  const Bytes content = Text(100000);
  std::vector<std::uint64_t> done;
  std::vector<std::string> labels;
  ProgressFunction record([&](std::uint64_t d, std::uint64_t total, const std::string& label) {
    EXPECT_EQ(total, content.size());
    done.push_back(d);
    labels.push_back(label);
  });
  auto expectRising = [&] {
    ASSERT_GE(done.size(), content.size() / CodecProgress::kBytesPerCall);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_LE(done.back(), content.size());
    for (const auto& label : labels) EXPECT_EQ(label, "coding");
  };

  CodecProgress encoding(record, content.size(), "coding");
  void* out = nullptr;
  std::uint32_t length = 0;
  ASSERT_EQ(LW_MemoryEncode(content.data(), std::uint32_t(content.size()), &out, &length, encoding.window(), 7), LW_OK);
  const Bytes container(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + length);
  LW_Free(out);
  expectRising();
  encoding.Finish();
  EXPECT_EQ(done.back(), content.size());

  done.clear();
  labels.clear();
  CodecProgress decoding(record, content.size(), "coding");
  std::uint32_t decodedLength = 0;
  ASSERT_EQ(LW_MemoryDecode(container.data(), std::uint32_t(container.size()), &out, &decodedLength,
                            decoding.window(), 7),
            LW_OK);
  LW_Free(out);
  expectRising();
  EXPECT_EQ(done.back(), content.size());
}

}  // namespace
}  // namespace qv::test
