/*
 * Tests the zp1 container that PackBlock, PackZp1 and UnpackBlock build and read, in both package
 * byte orders, and the container-kind detection. Each parameterized test sets the store's
 * packageBigEndian from the bool parameter and reads header fields through PackageOrder32.
 * Containers come from the packers or are laid out by hand with Container and StoredZlib, so tests
 * control chunk lengths, padding and damaged fields. RecordingUi collects any message the unpacker
 * shows, and tests check it is empty or holds one expected text.
 */
#include "package/block_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "package/store.h"
#include "package_builder.h"
#include "recording_ui.h"

namespace qv {
namespace {

using test::Bytes;
using test::Put32;

class Zp1Test : public ::testing::TestWithParam<bool> {
 protected:
  // GetParam may be called in the constructor of a TestWithParam fixture; true makes the store use
  // big-endian package fields.
  Zp1Test() { store.packageBigEndian = GetParam(); }
  bool big() const { return GetParam(); }
  std::uint32_t Field(const Bytes& b, std::size_t at) const {
    // Loads the raw 32-bit word at offset at, then passes it through PackageOrder32 with the
    // current order, so the same check reads a field in either instantiation.
    return PackageOrder32(big(), LoadLE32(b.data() + at));
  }
  Bytes Pack(const Bytes& content) {
    // A failed pack is recorded as a test failure, but the test goes on with whatever stored
    // holds.
    Packed p = PackBlock(store, content, kZp1);
    EXPECT_TRUE(p.ok);
    return Bytes(p.stored.begin(), p.stored.end());
  }

  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), "/nonexistent"};
};

// Cycles through three 4096-byte regions: repeated text, bytes from a seeded mt19937, and i/64
// truncated to a byte. This gives the compressor both compressible and incompressible stretches.
// Example: byte 5000 is in region (5000/4096)%3 = 1, a random byte.
Bytes Mixed(std::size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  Bytes b(n);
  const char text[] = "the quick brown fox jumps over the lazy dog; ";
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t region = (i / 4096) % 3;
    b[i] = region == 0 ? std::uint8_t(text[i % (sizeof text - 1)])
           : region == 1 ? std::uint8_t(rng())
                         : std::uint8_t(i / 64);
  }
  return b;
}

TEST_P(Zp1Test, RoundTripAndLayout) {
  // The sizes are one byte, exactly one chunk of 0x40000, one byte into a second chunk, and many
  // chunks: 3,000,000 gives (3000000+0x3FFFF)/0x40000 = 12.
  for (std::size_t n : {std::size_t(1), std::size_t(0x40000), std::size_t(0x40001), std::size_t(3'000'000)}) {
    Bytes content = Mixed(n);
    Bytes stored = Pack(content);
    // Chunks start after a 2048-byte header area, so even one byte of content stores at least that
    // much.
    ASSERT_GE(stored.size(), 2048u);
    // Header layout: magic at 0, content size at 4, chunk size at 8, chunk count at 12, and a
    // table of per-chunk stored lengths from 16.
    EXPECT_EQ(Field(stored, 0), kZp1Magic);
    EXPECT_EQ(Field(stored, 4), n);
    EXPECT_EQ(Field(stored, 8), 0x40000u);
    const std::uint32_t chunks = Field(stored, 12);
    EXPECT_EQ(chunks, (n + 0x3FFFF) / 0x40000);
    // Every chunk is deflated (T = L + 4) and padded to a multiple of 128.
    std::size_t position = 2048;
    for (std::uint32_t i = 0; i < chunks; ++i) {
      // Each deflated chunk starts with its own length L. Its table entry counts that 4-byte
      // prefix, and the next chunk begins at the next 128-byte boundary. Example: L = 200 gives an
      // entry of 204, padded to 256.
      std::uint32_t L = Field(stored, position);
      EXPECT_EQ(Field(stored, 16 + 4 * i), L + 4);
      position += (L + 4 + 127) / 128 * 128;
    }
    // The last chunk's padding must end the container exactly, with no trailing bytes.
    EXPECT_EQ(position, stored.size());

    Unpacked u = UnpackBlock(store, stored);
    ASSERT_EQ(u.status, UnpackStatus::Ok);
    EXPECT_EQ(u.kind, kZp1);
    EXPECT_EQ(Bytes(u.content.begin(), u.content.end()), content) << n;
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_P(Zp1Test, HeaderBytesInPackageOrder) {
  // The expected first 12 bytes differ between the orders only because each field is written in
  // package order.
  Bytes stored = Pack(Bytes(0x40001, 'a'));
  Bytes head(stored.begin(), stored.begin() + 12);
  if (big()) {
    EXPECT_EQ(head, (Bytes{0x00, 0x31, 0x70, 0x7A, 0x00, 0x04, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00}));
  } else {
    EXPECT_EQ(head, (Bytes{'z', 'p', '1', 0, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00}));
  }
  EXPECT_EQ(DetectContainerKind(store, stored), kZp1);
}

TEST_P(Zp1Test, EmptyContentGivesNoBuffer) {
  // Empty content is refused: ok is false, and neither stored bytes nor a buffer come back.
  Packed p = PackBlock(store, {}, kZp1);
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(p.stored.empty());
  EXPECT_FALSE(p.buffer);
}

// Deflated chunk of exactly L bytes: a stored deflate block costs 11 bytes around its data.
Bytes StoredZlib(std::size_t dataLength, std::uint8_t fill) {
  // Level 0 makes the output length depend on dataLength alone; the 64 spare bytes give compress2
  // room beyond the data.
  Bytes data(dataLength, fill), out(dataLength + 64);
  uLongf len = out.size();
  compress2(out.data(), &len, data.data(), data.size(), 0);
  out.resize(len);
  return out;
}

// Builds a container by hand. A deflated chunk gets a 4-byte length prefix and a table entry of
// its length plus 4, and is padded with 0xCC to a multiple of 128. A raw chunk's table entry is
// its bare length, and it is appended without padding.
Bytes Container(bool big, std::uint32_t U, std::uint32_t C, const std::vector<Bytes>& chunks,
                const std::vector<bool>& deflated) {
  Bytes b(2048, 0);
  Put32(b, 0, kZp1Magic, big);
  Put32(b, 4, U, big);
  Put32(b, 8, C, big);
  Put32(b, 12, std::uint32_t(chunks.size()), big);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (deflated[i]) {
      Put32(b, 16 + 4 * i, std::uint32_t(chunks[i].size() + 4), big);
      std::size_t at = b.size();
      Put32(b, at, std::uint32_t(chunks[i].size()), big);
      b.insert(b.end(), chunks[i].begin(), chunks[i].end());
      b.resize(at + (chunks[i].size() + 4 + 127) / 128 * 128, 0xCC);
    } else {
      Put32(b, 16 + 4 * i, std::uint32_t(chunks[i].size()), big);
      b.insert(b.end(), chunks[i].begin(), chunks[i].end());
    }
  }
  return b;
}

TEST_P(Zp1Test, PaddingOfDeflatedAndRawChunks) {
  for (std::size_t dataLength : {113u, 114u}) {  // L = 124 ends at 128, L = 125 at 256
    Bytes z = StoredZlib(dataLength, 'q');
    ASSERT_EQ(z.size(), dataLength + 11);
    Bytes raw = {1, 2, 3, 4, 5};
    // U is the inflated data plus the two 5-byte raw chunks; C equals the deflated data length, so
    // that chunk inflates to exactly one chunk.
    Bytes c = Container(big(), std::uint32_t(dataLength + 10), std::uint32_t(dataLength), {z, raw, Bytes{9, 9, 9, 9, 9}},
                        {true, false, false});
    // The expected size is the 2048-byte header, 128 or 256 bytes for the padded deflated chunk,
    // then 10 raw bytes with no padding.
    EXPECT_EQ(c.size(), 2048 + (dataLength == 113 ? 128u : 256u) + 10);
    Unpacked u = UnpackBlock(store, c);
    ASSERT_EQ(u.status, UnpackStatus::Ok);
    Bytes want(dataLength, 'q');
    want.insert(want.end(), {1, 2, 3, 4, 5, 9, 9, 9, 9, 9});
    EXPECT_EQ(Bytes(u.content.begin(), u.content.end()), want);
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_P(Zp1Test, ShortTotalIsReportedAndZeroFilled) {
  // U is 30 but the only chunk gives 20 bytes. The status is still Ok, one message is shown, and
  // the missing 10 bytes come back as zeros.
  Bytes c = Container(big(), 30, 20, {StoredZlib(20, 7)}, {true});
  Unpacked u = UnpackBlock(store, c);
  ASSERT_EQ(u.status, UnpackStatus::Ok);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"解压后大小与设定不一致！"});
  Bytes want(20, 7);
  want.resize(30, 0);
  EXPECT_EQ(Bytes(u.content.begin(), u.content.end()), want);
}

TEST_P(Zp1Test, HostileContainersAreRefused) {
  Bytes good = Pack(Mixed(5000));
  // Each case overwrites one field of a good container or cuts it short. A count of 509 needs a
  // table of 16 + 4·509 = 2052 bytes, past the 2048-byte header area.
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    std::size_t cut = 0;
  } cases[] = {
      {"chunk count past the header area", 12, 509},
      {"chunk count huge", 12, 0xFFFFFFFF},
      {"unpacked size no chunk can give", 4, 0xFFFFFFF0},
      {"deflated chunk longer than the bytes", 2048, 100000},
      {"raw chunk longer than the bytes", 16, 0x7FFFFFFF},
      {"container cut in a chunk", 0, 0, 2100},
  };
  for (const auto& c : cases) {
    Bytes bad = good;
    if (c.cut) {
      bad.resize(c.cut);
    } else {
      Put32(bad, c.at, c.value, big());
      // The table entry is kept at the new prefix plus 4, so only the chunk running past the bytes
      // is at fault.
      if (c.at == 2048) Put32(bad, 16, c.value + 4, big());
    }
    ui.Clear();
    Unpacked u = UnpackBlock(store, bad);
    // Damage is reported by status alone: no content and no message.
    EXPECT_EQ(u.status, UnpackStatus::Damaged) << c.name;
    EXPECT_TRUE(u.content.empty()) << c.name;
    EXPECT_TRUE(ui.shown.empty()) << c.name;
  }
}

TEST_P(Zp1Test, GarbageStreamsStayInsideTheBuffer) {
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    Bytes junk(300);
    for (auto& b : junk) b = std::uint8_t(rng());
    // 0x78 0x9C is a zlib header, so inflation starts before meeting random data. Only a success
    // is checked, and it must give exactly U bytes.
    junk[0] = 0x78;
    junk[1] = 0x9C;
    Bytes c = Container(big(), 1000, 16, {junk, junk}, {true, true});
    Unpacked u = UnpackBlock(store, c);
    if (u.status == UnpackStatus::Ok) {
      EXPECT_EQ(u.content.size(), 1000u);
    }
  }
}

// A table whose chunks give more than the stated total: up to U + C bytes count as
// given (the first U are the content), more is refused. The chunk of 300 lands
// beyond the buffer of U + 256 bytes and is inflated aside.
TEST_P(Zp1Test, ChunksGivingMoreThanTheTotal) {
  struct Case {
    const char* name;
    std::uint32_t U, C;
    std::vector<Bytes> chunks;
    std::vector<bool> deflated;
    UnpackStatus status;
  } cases[] = {
      {"raw chunk past the total", 30, 20, {StoredZlib(20, 7), Bytes(25, 7)}, {true, false}, UnpackStatus::Ok},
      {"deflated chunk past the buffer", 10, 300, {StoredZlib(300, 7), Bytes(10, 7)}, {true, false},
       UnpackStatus::Ok},
      {"one byte more than total and chunk", 10, 300, {StoredZlib(300, 7), Bytes(11, 7)}, {true, false},
       UnpackStatus::Damaged},
  };
  // First case: 20 + 25 = 45 ≤ U + C = 50, accepted. Second: 300 + 10 = 310, exactly U + C. Third:
  // 300 + 11 = 311 > 310, refused.
  for (const auto& c : cases) {
    ui.Clear();
    Unpacked u = UnpackBlock(store, Container(big(), c.U, c.C, c.chunks, c.deflated));
    ASSERT_EQ(u.status, c.status) << c.name;
    if (c.status != UnpackStatus::Ok) continue;
    // Content is cut to the first U bytes even though the chunks gave more.
    EXPECT_EQ(Bytes(u.content.begin(), u.content.end()), Bytes(c.U, 7)) << c.name;
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"解压后大小与设定不一致！"}) << c.name;
  }
}

// The chunks are deflated on several threads; the container must not depend on how
// many, also where the last chunk is short or the chunks outnumber the threads.
TEST_P(Zp1Test, SeveralThreadsPackTheSameBytes) {
  constexpr std::size_t C = kZp1ChunkSize;
  for (std::size_t n : {std::size_t(1), C - 1, C, C + 1, 2 * C, 2 * C + 1, 3 * C - 1, 9 * C + 5}) {
    for (unsigned seed : {1u, 2u}) {
      Bytes content = Mixed(n, seed);
      if (seed == 2) {  // incompressible: every stream near its bound
        std::mt19937 rng(seed);
        for (auto& b : content) b = std::uint8_t(rng());
      }
      // The single-thread pack is the reference; every thread count, 0 included, must give
      // byte-identical output.
      Packed one = PackZp1(store, content, 1);
      ASSERT_TRUE(one.ok);
      const Bytes expected(one.stored.begin(), one.stored.end());
      for (unsigned threads : {2u, 3u, 8u, 0u}) {
        Packed several = PackZp1(store, content, threads);
        ASSERT_TRUE(several.ok);
        EXPECT_EQ(Bytes(several.stored.begin(), several.stored.end()), expected)
            << n << " bytes, " << threads << " threads";
      }
    }
  }
  EXPECT_TRUE(ui.shown.empty());
}

// Names the instances Big and Little instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(ByteOrder, Zp1Test, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Big" : "Little"; });

// Detection depends on the store's order: the same four bytes give kZp1 in one order and kStored
// in the other. Other magics, a two-byte input and empty input all give kStored.
TEST(ContainerKind, DetectedFromFirstBytes) {
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), "/nonexistent"};
  struct Case {
    Bytes bytes;
    bool big;
    std::uint32_t kind;
  } cases[] = {
      {{'L', 'W', 'C', 0x1A}, false, kLwc},
      {{'L', 'W', 'X', 0x1A}, false, kStored},
      {{'z', 'p', '1', 0}, true, kZp1},
      {{'z', 'p', '2', 0}, false, kStored},
      {{0x00, 0x31, 0x70, 0x7A}, true, kZp1},
      {{0x00, 0x31, 0x70, 0x7A}, false, kStored},
      {{'z', 'p'}, false, kStored},
      {{}, false, kStored},
  };
  for (const auto& c : cases) {
    store.packageBigEndian = c.big;
    EXPECT_EQ(DetectContainerKind(store, c.bytes), c.kind);
  }
}

TEST(ContainerKind, StoredAndShortZp1ComeBackUnchanged) {
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), "/nonexistent"};
  // Unknown magic, and a zp1 magic in fewer than 2048 bytes, both come back as kStored. The
  // content view and the packed output point at the caller's own bytes.
  for (Bytes bytes : {Bytes{'z', 'p', '2', 0, 1, 2}, Bytes(2047, 0)}) {
    if (bytes.size() == 2047) {
      std::memcpy(bytes.data(), "zp1", 3);
    }
    Unpacked u = UnpackBlock(store, bytes);
    EXPECT_EQ(u.status, UnpackStatus::Ok);
    EXPECT_EQ(u.kind, kStored);
    EXPECT_EQ(u.content.data(), bytes.data());
    EXPECT_EQ(u.content.size(), bytes.size());
    Packed p = PackBlock(store, bytes, kStored);
    EXPECT_EQ(p.stored.data(), bytes.data());
  }
}

}  // namespace
}  // namespace qv
