#include "picture/texture.h"

#include <gtest/gtest.h>

#include "picture_fixture.h"

namespace qv {
namespace {

using test::Bytes;
using test::LeafNode;
using test::Noise;
using test::TextureLeaf;

// The decoding rules written out plainly, over a 16-byte working copy per block,
// for sizes that are multiples of 4. The decoder must give the same bytes.
Bytes ReferenceDecode(const Bytes& src, std::uint32_t w, std::uint32_t h, int mode) {
  Bytes out(std::size_t(w) * h * 4, 0);
  const bool dxt1 = mode != 5;
  for (std::uint32_t by = 0; by < h / 4; ++by)
    for (std::uint32_t bx = 0; bx < w / 4; ++bx) {
      std::size_t k = std::size_t(by) * (w / 4) + bx;
      std::uint8_t b[16];
      if (dxt1) {
        const std::uint8_t placeholder[8] = {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(b, placeholder, 8);
        std::memcpy(b + 8, src.data() + 8 * k, 8);
      } else {
        std::memcpy(b, src.data() + 16 * k, 16);
      }
      unsigned a0 = b[0], a1 = b[1], A[8] = {a0, a1};
      if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) A[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
      } else {
        for (int i = 1; i <= 4; ++i) A[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        A[6] = 0;
        A[7] = 255;
      }
      unsigned c0 = b[8] | b[9] << 8, c1 = b[10] | b[11] << 8;
      auto expand = [](unsigned c, unsigned out[3]) {  // red, green, blue
        out[0] = 255 * (c >> 11) / 31;
        out[1] = 255 * ((c >> 5) & 63) / 63;
        out[2] = 255 * (c & 31) / 31;
      };
      unsigned C[4][3];
      expand(c0, C[0]);
      expand(c1, C[1]);
      for (int ch = 0; ch < 3; ++ch) {
        if (dxt1 && c0 < c1) {
          C[2][ch] = (C[0][ch] + C[1][ch]) / 2;
          C[3][ch] = 0;
        } else {
          C[2][ch] = (2 * C[0][ch] + C[1][ch] + 1) / 3;
          C[3][ch] = (C[0][ch] + 2 * C[1][ch] + 1) / 3;
        }
      }
      for (int p = 0; p < 16; ++p) {
        unsigned bits = p < 8 ? (b[2] | b[3] << 8 | b[4] << 16) : (b[5] | b[6] << 8 | b[7] << 16);
        unsigned ai = (bits >> (3 * (p % 8))) & 7;
        unsigned ci = (b[12 + p / 4] >> (2 * (p % 4))) & 3;
        std::uint8_t* px = out.data() + ((std::size_t(by) * 4 + p / 4) * w + bx * 4 + p % 4) * 4;
        px[0] = std::uint8_t(C[ci][2]);
        px[1] = std::uint8_t(C[ci][1]);
        px[2] = std::uint8_t(C[ci][0]);
        px[3] = mode == 1 ? (ci == 3 && c0 <= c1 ? 0 : 255) : mode == 2 ? 255 : std::uint8_t(A[ai]);
      }
    }
  return out;
}

Bytes Decode(const Bytes& src, std::uint32_t w, std::uint32_t h, int mode) {
  Bytes out(std::size_t(w) * h * 4, 0xCD);
  EXPECT_TRUE(DecodeTexture(out, src, w, h, mode));
  return out;
}

// Random blocks, with some of equal colours and some of equal alphas mixed in.
Bytes Blocks(std::uint32_t w, std::uint32_t h, int mode, std::uint32_t seed) {
  std::size_t bb = mode == 5 ? 16 : 8, colourAt = mode == 5 ? 8 : 0;
  Bytes b = Noise(std::size_t(w / 4) * (h / 4) * bb, seed);
  for (std::size_t k = 0; k * bb < b.size(); k += 3) {
    b[k * bb + colourAt + 2] = b[k * bb + colourAt];
    b[k * bb + colourAt + 3] = b[k * bb + colourAt + 1];
    if (mode == 5) b[k * bb + 1] = b[k * bb];
  }
  return b;
}

TEST(DecodeTexture, MatchesTheRulesOnRandomBlocks) {
  for (int mode : {1, 2, 5})
    for (auto [w, h] : {std::pair{4u, 4u}, {16u, 8u}, {8u, 32u}, {64u, 64u}}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " " << w << "x" << h);
      Bytes src = Blocks(w, h, mode, w * 131 + h + mode);
      EXPECT_EQ(Decode(src, w, h, mode), ReferenceDecode(src, w, h, mode));
    }
}

TEST(DecodeTexture, KnownValues) {
  // DXT5: a0 = 255, a1 = 0, every alpha index 7 gives (255 + 0 + 3) / 7 = 36.
  Bytes dxt5 = {255, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xF8, 0x1F, 0, 0, 0, 0, 0};
  Bytes out = Decode(dxt5, 4, 4, 5);
  for (int p = 0; p < 16; ++p) EXPECT_EQ(out[4 * p + 3], 36) << p;

  // Pure red and pure blue: C2 = (170, 0, 85), C3 = (85, 0, 170) as red, green, blue.
  dxt5[12] = 0b11100100;  // row 0: indices 0, 1, 2, 3
  out = Decode(dxt5, 4, 4, 5);
  const std::uint8_t row0[16] = {0, 0, 255, 36, 255, 0, 0, 36, 85, 0, 170, 36, 170, 0, 85, 36};
  EXPECT_EQ(0, std::memcmp(out.data(), row0, 16));

  // Floor expansion: a 5-bit 4 is 32 (not 33), a 6-bit 1 is 4.
  Bytes dxt1 = {std::uint8_t(4 | 1 << 5), std::uint8_t(4 << 3), 0, 0, 0, 0, 0, 0};
  out = Decode(dxt1, 4, 4, 2);
  EXPECT_EQ(out[0], 32);  // blue
  EXPECT_EQ(out[1], 4);   // green
  EXPECT_EQ(out[2], 32);  // red
}

TEST(DecodeTexture, Dxt1AlphaRules) {
  // Equal colours: the four-colour rule (every index gives C0); index 3 is
  // transparent in mode 1 all the same, opaque in mode 2.
  Bytes equal = {0x1F, 0x00, 0x1F, 0x00, 0b11100100, 0, 0, 0};
  Bytes m1 = Decode(equal, 4, 4, 1);
  Bytes m2 = Decode(equal, 4, 4, 2);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(m1[4 * p], 255) << p;  // blue
    EXPECT_EQ(m1[4 * p + 3], p == 3 ? 0 : 255) << p;
    EXPECT_EQ(m2[4 * p + 3], 255) << p;
  }
  // c0 < c1 in mode 2: three colours, C3 black but opaque.
  Bytes three = {0x00, 0x00, 0x1F, 0x00, 0b11000000, 0, 0, 0};
  m2 = Decode(three, 4, 4, 2);
  EXPECT_EQ(0, std::memcmp(m2.data() + 12, "\0\0\0\xFF", 4));
}

TEST(DecodeTexture, SmallTexturesWriteEveryPixelAndReadOnlyTheirData) {
  // The covering block decodes with the bytes the data holds, zero past them.
  Bytes block = {255, 0, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x4E, 0xB1};
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{1, 1}, {2, 2}, {2, 8}, {8, 1}, {4, 2}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    std::size_t bytes = std::size_t(c.w) * c.h;  // what a DXT5 texture of this size holds
    Bytes src(block.begin(), block.begin() + std::min<std::size_t>(bytes, 16));
    if (bytes > 16) src.resize(bytes, 0);
    Bytes padded = block;
    for (std::size_t i = src.size(); i < 16; ++i) padded[i] = 0;
    Bytes expect = Decode(padded, 4, 4, 5);
    Bytes out = Decode(src, c.w, c.h, 5);
    for (std::uint32_t y = 0; y < std::min(c.h, 4u); ++y)
      for (std::uint32_t x = 0; x < std::min(c.w, 4u); ++x)
        EXPECT_EQ(0, std::memcmp(out.data() + (y * c.w + x) * 4, expect.data() + (y * 4 + x) * 4, 4))
            << x << "," << y;
  }

  // Too little data or output: refused, nothing written.
  Bytes out(64, 0xCD);
  EXPECT_FALSE(DecodeTexture(out, Bytes(7), 4, 4, 1));
  EXPECT_FALSE(DecodeTexture(std::span(out).first(63), Bytes(8), 4, 4, 1));
  EXPECT_FALSE(DecodeTexture(out, Bytes(16), 4, 4, 0));
  EXPECT_EQ(out, Bytes(64, 0xCD));
}

// ---- layout and leaves

TEST(TextureLayout, HeaderLengthSizesAndModes) {
  struct Case {
    const char* name;
    Bytes leaf;
    bool big;
    std::uint32_t w, h, header;
    std::uint64_t stored;
    int mode;
  } cases[] = {
      {"DXT1 256x128, 8-byte header", TextureLeaf(6, 0x78, 9, {0x20, 0, 0x10, 0}), false, 256, 128, 8,
       8 + 16384, 2},
      {"DXT1 first block c0 < c1", TextureLeaf(6, 0x22, 1, {0x10, 0, 0x20, 1}), false, 4, 4, 8, 16, 1},
      {"DXT1 c0 = c1", TextureLeaf(6, 0x22, 1, {0x10, 0, 0x10, 0}), false, 4, 4, 8, 16, 2},
      {"32-bit 256x128", TextureLeaf(1, 0x78, 1, {}), false, 256, 128, 8, 8 + 131072, 0},
      {"DXT5, 20-byte header", TextureLeaf(8, 0x23, 1, {}, true), false, 8, 4, 20, 52, 5},
      {"big-endian 20-byte header", TextureLeaf(8, 0x23, 1, {}, true, true), true, 8, 4, 20, 52, 5},
      {"big-endian word read little is 8", TextureLeaf(8, 0x23, 1, Bytes(4), true, true), false, 8, 4,
       8, 40, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = TextureLayout::Read(c.leaf, c.big);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, c.w);
    EXPECT_EQ(t->height, c.h);
    EXPECT_EQ(t->headerLength, c.header);
    EXPECT_EQ(t->storedSize, c.stored);
    EXPECT_EQ(t->mode, c.mode);
  }
  // Too short for the header, or for the first DXT1 colours.
  EXPECT_FALSE(TextureLayout::Read(Bytes(7), false));
  EXPECT_FALSE(TextureLayout::Read(TextureLeaf(6, 0x22, 1, {1, 2, 3}), false));
  Bytes cut = TextureLeaf(8, 0x22, 1, {}, true);
  cut.resize(16);
  EXPECT_FALSE(TextureLayout::Read(cut, false));
}

struct DecodeFrameTest : testing::Test {
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), "/nonexistent"};
};

TEST_F(DecodeFrameTest, FormatsAndMipmapChainKept) {
  // 32-bit: byte for byte.
  Bytes raw = Noise(8 * 4 * 4, 7);
  BlockNode plain = LeafNode(TextureLeaf(1, 0x23, 1, raw));
  auto d = DecodeFrameTexture(store, plain);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_EQ(Bytes(d.pixels.data(), d.pixels.data() + d.pixels.size()), raw);

  // DXT5 with a mipmap chain after the top level: decoded from the top level, the
  // leaf left whole, since the game reads every level.
  Bytes top = Blocks(8, 8, 5, 3);
  Bytes chain = top;
  chain.insert(chain.end(), 16 + 16 + 16, 0x5A);
  BlockNode dxt5 = LeafNode(TextureLeaf(8, 0x33, 4, chain, true));
  d = DecodeFrameTexture(store, dxt5);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_EQ(dxt5.length, 20u + 64u + 48u);
  EXPECT_EQ(Bytes(d.pixels.data(), d.pixels.data() + d.pixels.size()), ReferenceDecode(top, 8, 8, 5));

  // DXT1 whose first block has c0 < c1: the whole texture in mode 1, so a later
  // block with c0 > c1 is opaque everywhere.
  Bytes dxt1 = {0x00, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,   // three colours, all index 3
                0x1F, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};  // four colours, all index 3
  BlockNode mode1 = LeafNode(TextureLeaf(6, 0x22 + 1, 1, dxt1));  // 8x4
  d = DecodeFrameTexture(store, mode1);
  ASSERT_EQ(d.status, DecodeStatus::Ok);
  EXPECT_EQ(d.layout.mode, kModeDxt1Alpha);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(d.pixels.data()[(y * 8 + x) * 4 + 3], x < 4 ? 0 : 255);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(DecodeFrameTest, ShortLeafIsRefusedUnchanged) {
  Bytes leaf = TextureLeaf(8, 0x22, 1, Bytes(16, 1));
  BlockNode node = LeafNode(leaf, std::int64_t(leaf.size()) - 1);
  auto d = DecodeFrameTexture(store, node);
  EXPECT_EQ(d.status, DecodeStatus::Truncated);
  EXPECT_FALSE(d.pixels);
  EXPECT_EQ(node.length, leaf.size() - 1);

  BlockNode tiny = LeafNode({1, 2, 3});
  EXPECT_EQ(DecodeFrameTexture(store, tiny).status, DecodeStatus::NotATexture);
  EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace qv
