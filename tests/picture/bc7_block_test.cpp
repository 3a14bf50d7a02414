#include "picture/bc7_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>;  // B, G, R, A

// Builds a block field by field from its lowest bit up, as the format stores them.
class BlockWriter {
 public:
  BlockWriter& Put(unsigned value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i, ++pos_)
      if (pos_ < 128 && ((value >> i) & 1)) bytes_[pos_ / 8] |= std::uint8_t(1 << (pos_ % 8));
    return *this;
  }
  // The same value in `count` fields.
  BlockWriter& Repeat(unsigned value, unsigned bits, unsigned count) {
    for (unsigned i = 0; i < count; ++i) Put(value, bits);
    return *this;
  }
  unsigned bits() const { return pos_; }
  Bytes bytes() const { return Bytes(bytes_.begin(), bytes_.end()); }

 private:
  std::array<std::uint8_t, 16> bytes_{};
  unsigned pos_ = 0;
};

// Mode 6: one subset, 7-bit RGBA endpoints, a p-bit each, 4-bit indices; pixel i
// takes index i (0 to 15), red runs 1 → 255 and the rest stays fixed.
BlockWriter Mode6Ramp() {
  BlockWriter b;
  b.Put(1 << 6, 7);                 // mode 6
  b.Put(0, 7).Put(127, 7);          // red 0 and 127 (with p-bits: 1 and 255)
  b.Put(50, 7).Put(50, 7);          // green 101
  b.Put(10, 7).Put(10, 7);          // blue 21
  b.Put(127, 7).Put(127, 7);        // alpha 255
  b.Put(1, 1).Put(1, 1);            // p-bits
  b.Put(0, 3);                      // anchor index of pixel 0
  for (unsigned i = 1; i < 16; ++i) b.Put(i, 4);
  return b;
}

// Mode 5: 7-bit colour, 8-bit alpha, no p-bits; rotation `rotation`, all indices 0.
BlockWriter Mode5Solid(unsigned rotation) {
  BlockWriter b;
  b.Put(1 << 5, 6).Put(rotation, 2);
  b.Repeat(127, 7, 2).Repeat(64, 7, 2).Repeat(0, 7, 2);  // R 255, G 129, B 0
  b.Repeat(77, 8, 2);                                    // alpha 77
  b.Repeat(0, 1, 1).Repeat(0, 2, 15);                    // colour indices
  b.Repeat(0, 1, 1).Repeat(0, 2, 15);                    // alpha indices
  return b;
}

// Mode 1, partition 17 (pixels 1, 2, 3, 7 in the second subset, whose anchor is
// pixel 2). Subset 0 runs black → grey 253 (shared p-bit 0), subset 1 red → blue
// (p-bit 1: 6-bit 63 widens to 255, 0 to 2).
BlockWriter Mode1Partitioned() {
  BlockWriter b;
  b.Put(2, 2).Put(17, 6);
  b.Put(0, 6).Put(63, 6).Put(63, 6).Put(0, 6);  // red: subset 0 ends, subset 1 ends
  b.Put(0, 6).Put(63, 6).Put(0, 6).Put(0, 6);   // green
  b.Put(0, 6).Put(63, 6).Put(0, 6).Put(63, 6);  // blue
  b.Put(0, 1).Put(1, 1);                        // shared p-bits of subsets 0 and 1
  const unsigned index[16] = {0, 7, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  for (unsigned i = 0; i < 16; ++i) b.Put(index[i], i == 0 || i == 2 ? 2 : 3);
  return b;
}

// Mode 4 with the index selection bit set: colour (red → green) follows the 3-bit
// indices, alpha (0 → 255) the 2-bit ones.
BlockWriter Mode4Selected(unsigned rotation) {
  BlockWriter b;
  b.Put(1 << 4, 5).Put(rotation, 2).Put(1, 1);
  b.Put(31, 5).Put(0, 5).Put(0, 5).Put(31, 5).Put(0, 5).Put(0, 5);  // R, G, B
  b.Put(0, 6).Put(63, 6);                                              // alpha
  const unsigned primary[16] = {0, 1, 3}, secondary[16] = {0, 7, 2};
  for (unsigned i = 0; i < 16; ++i) b.Put(primary[i], i == 0 ? 1 : 2);
  for (unsigned i = 0; i < 16; ++i) b.Put(secondary[i], i == 0 ? 2 : 3);
  return b;
}

std::vector<Pixel> Decode(const Bytes& block) {
  std::array<std::uint8_t, 64> out;
  out.fill(0xCD);
  DecodeBc7Block(block.data(), out.data());
  std::vector<Pixel> pixels(16);
  for (int i = 0; i < 16; ++i) pixels[i] = {out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]};
  return pixels;
}

TEST(Bc7BlockTest, DecodesKnownBlocks) {
  Bytes reservedNoise(16, 0xFF);
  reservedNoise[0] = 0;
  const struct {
    const char* name;
    Bytes block;
    std::vector<std::pair<int, Pixel>> expect;  // pixel → BGRA; all 16 when one
  } cases[] = {
      {"mode 6, 4-bit weights 0, 4, 30, 64 of 1 → 255",
       Mode6Ramp().bytes(),
       {{0, {21, 101, 1, 255}}, {1, {21, 101, 17, 255}}, {7, {21, 101, 120, 255}}, {15, {21, 101, 255, 255}}}},
      {"mode 5 without rotation", Mode5Solid(0).bytes(), {{-1, {0, 129, 255, 77}}}},
      {"mode 5, alpha swapped with red", Mode5Solid(1).bytes(), {{-1, {0, 129, 77, 255}}}},
      {"mode 5, alpha swapped with blue", Mode5Solid(3).bytes(), {{-1, {77, 129, 255, 0}}}},
      {"mode 1, partition 17 with its anchor at pixel 2",
       Mode1Partitioned().bytes(),
       {{0, {0, 0, 0, 255}},
        {1, {255, 2, 2, 255}},
        {2, {2, 2, 255, 255}},
        {3, {109, 2, 148, 255}},
        {4, {107, 107, 107, 255}},
        {7, {2, 2, 255, 255}},
        {14, {0, 0, 0, 255}},
        {15, {253, 253, 253, 255}}}},
      {"mode 4, colour on the 3-bit indices",
       Mode4Selected(0).bytes(),
       {{0, {0, 0, 255, 0}}, {1, {0, 255, 0, 84}}, {2, {0, 72, 183, 255}}, {3, {0, 0, 255, 0}}}},
      {"mode 4, selection and rotation to green",
       Mode4Selected(2).bytes(),
       {{0, {0, 0, 255, 0}}, {1, {0, 84, 0, 255}}, {2, {0, 255, 183, 72}}}},
      {"reserved mode", Bytes(16, 0), {{-1, {0, 0, 0, 0}}}},
      {"reserved mode with other bits set", reservedNoise, {{-1, {0, 0, 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Pixel> pixels = Decode(c.block);
    for (const auto& [at, px] : c.expect) {
      if (at < 0) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], px) << "pixel " << i;
      } else {
        EXPECT_EQ(pixels[at], px) << "pixel " << at;
      }
    }
  }
}

// The fixtures above fill exactly the block's 128 bits, so a field of a wrong
// width in them would show here rather than as odd pixels.
TEST(Bc7BlockTest, FixturesFillTheBlock) {
  EXPECT_EQ(Mode6Ramp().bits(), 128u);
  EXPECT_EQ(Mode5Solid(0).bits(), 128u);
  EXPECT_EQ(Mode1Partitioned().bits(), 128u);
  EXPECT_EQ(Mode4Selected(0).bits(), 128u);
}

// Every mode with all other bits set decodes without touching past the 64 bytes
// (the sanitizer build checks the reads and writes).
TEST(Bc7BlockTest, EveryModeWithAllBitsSet) {
  for (unsigned mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    Bytes block(16, 0xFF);
    block[0] = std::uint8_t(0xFF << mode);
    std::array<std::uint8_t, 72> out;
    out.fill(0xCD);
    DecodeBc7Block(block.data(), out.data());
    for (std::size_t i = 64; i < out.size(); ++i) EXPECT_EQ(out[i], 0xCD);
  }
}

}  // namespace
}  // namespace qv
