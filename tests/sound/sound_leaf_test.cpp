/*
 * Checks the sound leaf format both ways. OggToG1l wraps an Ogg stream behind a 32-byte header
 * that starts with "AUDX" and its little-endian length, and XORs each of the first 256 data bytes
 * with its index. G1lToOgg and SoundLeafOggLength check a leaf and undo the wrapping. Leaves are
 * built by hand with Leaf, and payloads come from Pattern. A refused call must leave the output
 * buffer's 0xEE fill untouched.
 */
#include "sound/sound_leaf.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

#include "package/byte_order.h"
#include "package/store.h"
#include "recording_ui.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Deterministic pseudo-random bytes, so a failing size repeats exactly. Each byte is bits 16 to 23
// of the running state.
Bytes Pattern(std::size_t n, std::uint32_t seed = 7) {
  Bytes b(n);
  for (auto& x : b) {
    seed = seed * 1103515245u + 12345u;
    x = std::uint8_t(seed >> 16);
  }
  return b;
}

// A leaf written field by field: header, then `stored` as it lies in the leaf.
Bytes Leaf(std::uint32_t statedLength, const Bytes& stored) {
  // Every header byte other than the magic and the length stays zero. That is also what OggToG1l
  // writes for loop value 0, as HeaderCarriesTheLoopValue shows.
  Bytes leaf(32 + stored.size(), 0);
  std::memcpy(leaf.data(), "AUDX", 4);
  StoreLE32(leaf.data() + 4, statedLength);
  std::copy(stored.begin(), stored.end(), leaf.begin() + 32);
  return leaf;
}

TEST(SoundLeaf, ScramblesTheFirstBytesByTheirIndex) {
  const Bytes ogg{0x4F, 0x67, 0x67, 0x53, 0x00};
  Bytes out(37, 0xEE);
  ASSERT_EQ(OggToG1l(ogg, out, 0), 37u);
  // Worked scramble: 0x4F^0 stays 0x4F, 0x67^1=0x66, 0x67^2=0x65, 0x53^3=0x50 and 0x00^4=0x04. The
  // output is exactly 32+5=37 bytes.
  EXPECT_EQ(Leaf(5, {0x4F, 0x66, 0x65, 0x50, 0x04}), out);

  Bytes back(5);
  EXPECT_EQ(G1lToOgg(out, back), 5u);
  EXPECT_EQ(ogg, back);
}

TEST(SoundLeaf, HeaderCarriesTheLoopValue) {
  struct Case {
    std::int32_t loop;
    std::uint32_t word8, word16;
  } cases[] = {{-1, 0, 1}, {0, 0, 0}, {5, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loop);
    Bytes out(32 + 3, 0xEE);
    ASSERT_EQ(OggToG1l(Bytes{1, 2, 3}, out, c.loop), 35u);
    EXPECT_EQ(0, std::memcmp(out.data(), "AUDX", 4));
    EXPECT_EQ(LoadLE32(out.data() + 4), 3u);
    EXPECT_EQ(LoadLE32(out.data() + 8), c.word8);
    EXPECT_EQ(LoadLE32(out.data() + 12), 0u);
    EXPECT_EQ(LoadLE32(out.data() + 16), c.word16);
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 32), Bytes(12, 0));
  }
}

TEST(SoundLeaf, LoopValueLoopsOnlyForBlocks34And35) {
  const std::pair<std::uint32_t, std::int32_t> cases[] = {{1, 0}, {33, 0}, {34, -1}, {35, -1}, {36, 0}};
  for (auto [block, loop] : cases) EXPECT_EQ(LoopValueForBlock(block), loop) << block;
}

TEST(SoundLeaf, RoundTripsAroundTheScrambledLength) {
  // The sizes straddle 256, so the scrambled prefix is checked empty, shorter than 256, exactly
  // 256, one past, and well past.
  for (std::size_t n : {0u, 1u, 255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE(n);
    const Bytes ogg = Pattern(n);
    Bytes leaf(n + 32);
    ASSERT_EQ(OggToG1l(ogg, leaf, -1), n + 32);
    // Only the first 256 bytes are changed.
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(leaf[32 + i], i < 256 ? std::uint8_t(ogg[i] ^ i) : ogg[i]) << i;
    Bytes back(n);
    ASSERT_EQ(G1lToOgg(leaf, back), std::uint32_t(n));
    EXPECT_EQ(ogg, back);
  }
}

// "length wraps with the header": 0xFFFFFFE0 + 32 = 0x100000000, which is 0 in 32 bits, so a
// 32-bit sum would wrongly pass. "spare bytes": a leaf holding more than it states is valid, and
// only the stated 4 bytes come out.
TEST(SoundLeaf, RefusesLeavesThatStateMoreThanTheyHold) {
  struct Case {
    const char* what;
    Bytes leaf;
    std::size_t outSize;
    bool leafValid;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"empty", {}, 64, false, std::nullopt},
      {"shorter than the header", Bytes(31, 0), 64, false, std::nullopt},
      {"one byte missing", Leaf(11, Bytes(10, 1)), 64, false, std::nullopt},
      {"length near 4 GiB", Leaf(0xFFFFFFFF, Bytes(10, 1)), 64, false, std::nullopt},
      {"length wraps with the header", Leaf(0xFFFFFFE0, Bytes(10, 1)), 64, false, std::nullopt},
      {"output too small", Leaf(10, Bytes(10, 1)), 9, true, std::nullopt},
      {"exactly full", Leaf(10, Bytes(10, 1)), 10, true, 10},
      {"spare bytes after the Ogg data", Leaf(4, Bytes(10, 1)), 4, true, 4},
      {"header only", Leaf(0, {}), 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(c.outSize, 0xEE);
    EXPECT_EQ(G1lToOgg(c.leaf, out), c.expected);
    // A refused unwrap must write nothing into the output at all.
    if (!c.expected) {
      EXPECT_EQ(out, Bytes(c.outSize, 0xEE));
    }
    EXPECT_EQ(SoundLeafOggLength(c.leaf).has_value(), c.leafValid);
  }
}

TEST(SoundLeaf, WrapRefusesAnOutputTooSmall) {
  Bytes out(32 + 9, 0xEE);
  // Ten Ogg bytes need 32+10=42 bytes, but only 41 are given. The call returns 0 and leaves every
  // byte as it was.
  EXPECT_EQ(OggToG1l(Bytes(10, 1), out, 0), 0u);
  EXPECT_EQ(out, Bytes(41, 0xEE));
}

TEST(SoundLeaf, ExtractReportsADamagedLeaf) {
  const Bytes ogg = Pattern(300);
  Bytes leaf(332);
  OggToG1l(ogg, leaf, 0);
  Report report;
  Buffer good = ExtractSoundOgg(leaf, report);
  ASSERT_TRUE(good);
  EXPECT_EQ(Bytes(good.data(), good.data() + good.size()), ogg);
  EXPECT_TRUE(report.empty());

  // The header still states 300 bytes but only 299 follow, so extraction fails with one Refused
  // status.
  leaf.pop_back();
  EXPECT_FALSE(ExtractSoundOgg(leaf, report));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].code, StatusCode::Refused);
  EXPECT_EQ(report[0].text, kSoundDataDamagedText);
  EXPECT_EQ(report[0].caption, kProgramTitle);
}

}  // namespace
}  // namespace qv
