// The PNG, TGA and DDS readers and writers, and the import of any picture file:
// files written by ImageMagick (fixtures/make_fixtures.sh), byte-built damaged
// files, and round trips through the tool's own writers.
#include "picture/picture_file.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "package/byte_order.h"
#include "picture/dds_file.h"
#include "picture/png_file.h"
#include "picture/tga_file.h"
#include "picture_fixture.h"
#include "tga_builder.h"

namespace qv {
namespace {

using test::Bytes;

const std::filesystem::path kFixtures = QV_PICTURE_FIXTURES;

Bytes Fixture(const char* name) { return test::ReadBytes(kFixtures / name); }

// The fixtures' source: 16 × 8, red, green, blue, alpha -> blue, green, red, alpha.
Bytes SourcePixels(bool opaque = false) {
  Bytes rgba = Fixture("source.rgba");
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    std::swap(rgba[i], rgba[i + 2]);
    if (opaque) rgba[i + 3] = 255;
  }
  return rgba;
}

void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}

// A PNG whose header claims width × height, with its checksum made right: a bomb
// when the claim is large and the data small.
Bytes PngClaiming(Bytes png, std::uint32_t width, std::uint32_t height) {
  StoreBE32(png.data() + 16, width);
  StoreBE32(png.data() + 20, height);
  StoreBE32(png.data() + 29, std::uint32_t(crc32(0, png.data() + 12, 17)));
  return png;
}

Bytes PixelsOf(const PictureRead& r) {
  return Bytes(r.picture.pixels.data(), r.picture.pixels.data() + r.picture.pixels.size());
}

PictureRead Decode(PictureFormat format, const Bytes& file) {
  switch (format) {
    case PictureFormat::Png: return DecodePng(file);
    case PictureFormat::Tga: return DecodeTga(file);
    case PictureFormat::Dds: return DecodeDds(file);
    case PictureFormat::Bmp: break;
  }
  return {};
}

// What ImageMagick reads from a fixture, as blue, green, red, alpha.
Bytes Expected(const char* name) {
  Bytes rgba = Fixture((std::string("expect/") + name + ".rgba").c_str());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

// Each file as ImageMagick wrote and reads it. Exact, except DXT colours: the
// texture decoder widens 5- and 6-bit channels by floor(255·v/31) where
// ImageMagick replicates bits, which differs by at most 1 (and the interpolated
// colours and alphas by 2).
TEST(PictureFileTest, ReadsWhatImageMagickReadsFromItsFiles) {
  struct Case {
    const char* file;
    PictureFormat format;
    int tolerance;
  } cases[] = {
      {"rgba8.png", PictureFormat::Png, 0},       {"rgba16.png", PictureFormat::Png, 0},
      {"rgb8.png", PictureFormat::Png, 0},        {"rgb16.png", PictureFormat::Png, 0},
      {"grey8.png", PictureFormat::Png, 0},       {"grey16.png", PictureFormat::Png, 0},
      {"greyalpha8.png", PictureFormat::Png, 0},  {"greyalpha16.png", PictureFormat::Png, 0},
      {"palette_trns.png", PictureFormat::Png, 0}, {"rgba8_interlaced.png", PictureFormat::Png, 0},
      {"rle32.tga", PictureFormat::Tga, 0},       {"rle24.tga", PictureFormat::Tga, 0},
      {"raw32.tga", PictureFormat::Tga, 0},       {"bgra.dds", PictureFormat::Dds, 0},
      {"dxt1.dds", PictureFormat::Dds, 2},        {"dxt5.dds", PictureFormat::Dds, 2},
      {"dxt5_nomips.dds", PictureFormat::Dds, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    PictureRead r = Decode(c.format, Fixture(c.file));
    ASSERT_EQ(r.problem, PictureProblem::None);
    EXPECT_EQ(r.picture.width, 16u);
    EXPECT_EQ(r.picture.height, 8u);
    const Bytes px = PixelsOf(r), expect = Expected(c.file);
    ASSERT_EQ(px.size(), expect.size());
    if (c.tolerance == 0) {
      EXPECT_EQ(px, expect);
      continue;
    }
    for (std::size_t i = 0; i < px.size(); ++i)
      ASSERT_LE(std::abs(int(px[i]) - int(expect[i])), c.tolerance) << "byte " << i;
  }
  // The 16-bit files hold the 8-bit ones' samples times 257.
  EXPECT_EQ(PixelsOf(DecodePng(Fixture("rgba16.png"))), SourcePixels());
  DdsParse mips = ParseDds(Fixture("dxt5.dds"));
  ASSERT_EQ(mips.refusal.problem, PictureProblem::None);
  ASSERT_EQ(mips.image.levels.size(), 4u);  // 16 × 8, 8 × 4, 4 × 2, 2 × 1
  EXPECT_EQ(mips.image.levels[0].size(), 8u * 16);
  EXPECT_EQ(mips.image.levels[3].size(), 16u);
}

TEST(PictureFileTest, TgaOriginsAndRunsFromBytes) {
  // 2 × 2: file pixels A B / C D in file order.
  const Bytes a = {1, 2, 3, 4}, b = {5, 6, 7, 8}, c = {9, 10, 11, 12}, d = {13, 14, 15, 16};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes raw = cat({a, b, c, d});
  struct Case {
    const char* name;
    std::uint8_t descriptor;
    Bytes expect;
  } cases[] = {
      {"bottom left: rows reversed", 8, cat({c, d, a, b})},
      {"top left: as stored", 0x28, cat({a, b, c, d})},
      {"top right: columns reversed", 0x38, cat({b, a, d, c})},
      {"bottom right", 0x18, cat({d, c, b, a})},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    PictureRead r = DecodeTga(test::MakeTga({2, 2, 2, 32, t.descriptor, 3}, raw));
    ASSERT_EQ(r.problem, PictureProblem::None);
    EXPECT_EQ(PixelsOf(r), t.expect);
  }
  // A run crossing rows, then a raw packet: A A A D.
  PictureRead rle = DecodeTga(test::MakeTga({2, 2, 10, 32, 0x28}, cat({{0x82}, a, {0x00}, d})));
  ASSERT_EQ(rle.problem, PictureProblem::None);
  EXPECT_EQ(PixelsOf(rle), cat({a, a, a, d}));
  // No alpha bits: opaque.
  PictureRead noAlpha = DecodeTga(test::MakeTga({1, 1, 2, 32, 0x20}, a));
  ASSERT_EQ(noAlpha.problem, PictureProblem::None);
  EXPECT_EQ(PixelsOf(noAlpha), (Bytes{1, 2, 3, 255}));
}

// A colour-mapped TGA: the map of `entries` (bits per entry `entryBits`) after
// the header, then `body`.
Bytes MappedTga(std::uint8_t type, std::uint8_t descriptor, std::uint16_t w, std::uint16_t h, std::uint8_t entryBits,
                const Bytes& map, const Bytes& body) {
  Bytes all = map;
  all.insert(all.end(), body.begin(), body.end());
  Bytes file = test::MakeTga({w, h, type, 8, descriptor}, all);
  file[1] = 1;
  const std::size_t entries = map.size() / (entryBits / 8);
  file[5] = std::uint8_t(entries);
  file[6] = std::uint8_t(entries >> 8);
  file[7] = entryBits;
  return file;
}

TEST(PictureFileTest, TgaKindsThatEditorsWrite) {
  // Map entries blue, green, red.
  const Bytes map = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  const Bytes red = {0, 0, 255, 255}, green = {0, 255, 0, 255}, blue = {255, 0, 0, 255};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const struct {
    const char* name;
    Bytes file;
    Bytes expect;
  } cases[] = {
      {"greyscale", test::MakeTga({2, 1, 3, 8, 0x20}, {0x10, 0xF0}),
       Bytes{0x10, 0x10, 0x10, 255, 0xF0, 0xF0, 0xF0, 255}},
      {"greyscale RLE", test::MakeTga({3, 1, 11, 8, 0x20}, {0x82, 0x40}),
       Bytes{0x40, 0x40, 0x40, 255, 0x40, 0x40, 0x40, 255, 0x40, 0x40, 0x40, 255}},
      {"colour-mapped, bottom-up", MappedTga(1, 0, 2, 2, 24, map, {0, 1, 2, 0}), cat({blue, red, red, green})},
      {"colour-mapped RLE", MappedTga(9, 0x20, 3, 1, 24, map, {0x81, 2, 0x00, 1}), cat({blue, blue, green})},
      {"colour-mapped, right to left", MappedTga(1, 0x30, 3, 1, 24, map, {0, 1, 2}), cat({blue, green, red})},
      {"16-bit 5-5-5", test::MakeTga({2, 1, 2, 16, 0x20}, {0x00, 0x7C, 0x1F, 0x00}), cat({red, blue})},
      // The header states 0 alpha bits, yet the alpha bytes vary: they are kept.
      {"32-bit, alpha bits 0, alpha varies", test::MakeTga({2, 1, 2, 32, 0x20}, {1, 2, 3, 0, 4, 5, 6, 200}),
       Bytes{1, 2, 3, 0, 4, 5, 6, 200}},
      {"32-bit, alpha bits 0, alpha all 0", test::MakeTga({2, 1, 2, 32, 0x20}, {1, 2, 3, 0, 4, 5, 6, 0}),
       Bytes{1, 2, 3, 255, 4, 5, 6, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRead r = DecodeTga(c.file);
    ASSERT_EQ(r.problem, PictureProblem::None);
    EXPECT_EQ(PixelsOf(r), c.expect);
  }
}

TEST(PictureFileTest, RefusesDamagedAndUnsupportedFiles) {
  const Bytes px4 = {1, 2, 3, 4};
  Bytes png = Fixture("rgba8.png");
  Bytes pngCut(png.begin(), png.begin() + Bytes::difference_type(png.size() / 2));
  Bytes pngCrc = png;
  pngCrc[40] ^= 0x55;  // inside IDAT
  // A PNG bomb: a header claiming 100000 × 100000 in a few bytes.
  Bytes pngBomb = PngClaiming(png, 100000, 100000);
  Bytes pngWrongSize = PngClaiming(png, 64, 64);  // the data then end too soon
  Bytes dds = Fixture("dxt5.dds");
  Bytes ddsOverrun = dds;
  StoreLE32(ddsOverrun.data() + 28, 9);  // nine levels in a file that holds four
  Bytes ddsBc7 = dds;
  std::memcpy(ddsBc7.data() + 84, "BC7U", 4);
  Bytes ddsDx10 = dds;
  std::memcpy(ddsDx10.data() + 84, "DX10", 4);
  Bytes ddsHuge = dds;
  StoreLE32(ddsHuge.data() + 16, 0x40000);
  struct Case {
    const char* name;
    PictureFormat format;
    Bytes file;
    PictureProblem problem;
  } cases[] = {
      {"PNG cut short", PictureFormat::Png, pngCut, PictureProblem::Damaged},
      {"PNG checksum", PictureFormat::Png, pngCrc, PictureProblem::Damaged},
      {"PNG bomb", PictureFormat::Png, pngBomb, PictureProblem::TooLarge},
      {"PNG data shorter than the header says", PictureFormat::Png, pngWrongSize, PictureProblem::Damaged},
      {"PNG signature only", PictureFormat::Png, Bytes(png.begin(), png.begin() + 8), PictureProblem::Damaged},
      {"TGA RLE run past the end", PictureFormat::Tga, test::MakeTga({2, 2, 10, 32}, {0x84, 1, 2, 3, 4}),
       PictureProblem::Damaged},
      {"TGA RLE packets past the file", PictureFormat::Tga, test::MakeTga({2, 2, 10, 32}, {0x01, 1, 2, 3, 4}),
       PictureProblem::Damaged},
      {"TGA rows cut short", PictureFormat::Tga, test::MakeTga({2, 2, 2, 32}, px4), PictureProblem::Damaged},
      {"TGA id past the end", PictureFormat::Tga, test::MakeTga({1, 1, 2, 32, 8, 0}, {}), PictureProblem::Damaged},
      {"TGA 8-bit true colour", PictureFormat::Tga, test::MakeTga({1, 1, 2, 8}, px4), PictureProblem::Unsupported},
      {"TGA colour-mapped without its map", PictureFormat::Tga, test::MakeTga({1, 1, 1, 8}, px4),
       PictureProblem::Damaged},
      {"TGA greyscale cut short", PictureFormat::Tga, test::MakeTga({4, 4, 3, 8}, px4), PictureProblem::Damaged},
      {"TGA 16-bit RLE whose packets end early", PictureFormat::Tga, test::MakeTga({4000, 4000, 10, 16}, {0x81, 1, 2}),
       PictureProblem::Damaged},
      {"TGA of no pixels", PictureFormat::Tga, test::MakeTga({0, 4, 2, 32}, {}), PictureProblem::Damaged},
      {"TGA header cut", PictureFormat::Tga, Bytes(10, 0), PictureProblem::Damaged},
      {"DDS levels overrun", PictureFormat::Dds, ddsOverrun, PictureProblem::Damaged},
      {"DDS top level cut", PictureFormat::Dds, Bytes(dds.begin(), dds.begin() + 200), PictureProblem::Damaged},
      {"DDS BC7", PictureFormat::Dds, ddsBc7, PictureProblem::Unsupported},
      {"DDS DX10 header cut", PictureFormat::Dds, Bytes(ddsDx10.begin(), ddsDx10.begin() + 140),
       PictureProblem::Damaged},
      {"DDS side over 32768", PictureFormat::Dds, ddsHuge, PictureProblem::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRead r = Decode(c.format, c.file);
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_FALSE(r.picture.pixels);
  }
  // The TGA id is skipped: a 1 × 1 file with a 3-byte id reads its pixel.
  PictureRead withId = DecodeTga(test::MakeTga({1, 1, 2, 32, 0x28, 3}, px4));
  ASSERT_EQ(withId.problem, PictureProblem::None);
  EXPECT_EQ(PixelsOf(withId), px4);
}

TEST(PictureFileTest, DdsUnderTheDx10Header) {
  Bytes legacy = Fixture("dxt5_nomips.dds");
  const Bytes expect = PixelsOf(DecodeDds(legacy));
  // The same data under a DX10 header: BC3 UNORM (77), a 2-D texture (3), one.
  Bytes dx10(legacy.begin(), legacy.begin() + 128);
  std::memcpy(dx10.data() + 84, "DX10", 4);
  Bytes ext(20, 0);
  StoreLE32(ext.data(), 77);
  StoreLE32(ext.data() + 4, 3);
  StoreLE32(ext.data() + 12, 1);
  dx10.insert(dx10.end(), ext.begin(), ext.end());
  dx10.insert(dx10.end(), legacy.begin() + 128, legacy.end());
  PictureRead r = DecodeDds(dx10);
  ASSERT_EQ(r.problem, PictureProblem::None);
  EXPECT_EQ(PixelsOf(r), expect);
  StoreLE32(dx10.data() + 128, 95);  // BC6H (floating point): no reader
  EXPECT_EQ(DecodeDds(dx10).problem, PictureProblem::Unsupported);
}

// A DDS file of w × h, one level: the pixel format (flags at 80, four-character
// code, bit count and masks red, green, blue, alpha), a DX10 header when `dxgi`,
// then `data`.
Bytes MakeDds(std::uint32_t w, std::uint32_t h, std::uint32_t pfFlags, const char* fourCc, std::uint32_t bits,
              std::array<std::uint32_t, 4> masks, const Bytes& data, std::uint32_t dxgi = 0) {
  Bytes f(128, 0);
  std::memcpy(f.data(), "DDS ", 4);
  StoreLE32(f.data() + 4, 124);
  StoreLE32(f.data() + 8, 0x1007);
  StoreLE32(f.data() + 12, h);
  StoreLE32(f.data() + 16, w);
  StoreLE32(f.data() + 76, 32);
  StoreLE32(f.data() + 80, pfFlags);
  if (fourCc) std::memcpy(f.data() + 84, fourCc, 4);
  StoreLE32(f.data() + 88, bits);
  for (int i = 0; i < 4; ++i) StoreLE32(f.data() + 92 + 4 * i, masks[i]);
  StoreLE32(f.data() + 108, 0x1000);
  if (dxgi) {
    Bytes ext(20, 0);
    StoreLE32(ext.data(), dxgi);
    StoreLE32(ext.data() + 4, 3);
    StoreLE32(ext.data() + 12, 1);
    f.insert(f.end(), ext.begin(), ext.end());
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

TEST(PictureFileTest, DdsFormatsOtherThanTheTexturesAreDecoded) {
  auto repeat = [](const Bytes& pixel, std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
  };
  // DXT3: alpha nibbles all 15, colour block red (5-6-5 0xF800) at both ends.
  const Bytes dxt3 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  // BC4 blocks: end points 200 and 100, every index 0 (200); 50 and 10 (50).
  const Bytes bc4a = {200, 100, 0, 0, 0, 0, 0, 0}, bc4b = {50, 10, 0, 0, 0, 0, 0, 0};
  Bytes bc5 = bc4a;
  bc5.insert(bc5.end(), bc4b.begin(), bc4b.end());
  // BC7 mode 5, alpha swapped with red: red 255 → 77, green 129, blue 0, alpha 77 → 255
  // (the block decoder's own tests cover the modes); then a reserved block.
  const Bytes bc7 = {0x60, 0xFF, 0x3F, 0x10, 0x08, 0x00, 0x34, 0x35, 0x01, 0, 0, 0, 0, 0, 0, 0};
  Bytes bc7Two = bc7;
  bc7Two.resize(32, 0);
  Bytes bc7Left;  // 8 × 4: the first block left, transparent black right
  for (int y = 0; y < 4; ++y) {
    const Bytes row = repeat({0, 129, 77, 255}, 4), clear(16, 0);
    bc7Left.insert(bc7Left.end(), row.begin(), row.end());
    bc7Left.insert(bc7Left.end(), clear.begin(), clear.end());
  }
  const struct {
    const char* name;
    Bytes file;
    Bytes expect;
  } cases[] = {
      {"DXT3", MakeDds(4, 4, 4, "DXT3", 0, {}, dxt3), repeat({0, 0, 255, 255}, 16)},
      {"BC2 under DX10", MakeDds(4, 4, 4, "DX10", 0, {}, dxt3, 74), repeat({0, 0, 255, 255}, 16)},
      {"BC4 (ATI1) as grey", MakeDds(4, 4, 4, "ATI1", 0, {}, bc4a), repeat({200, 200, 200, 255}, 16)},
      {"BC4 of 2 × 2 keeps the block's corner", MakeDds(2, 2, 4, "BC4U", 0, {}, bc4a), repeat({200, 200, 200, 255}, 4)},
      {"BC5 (ATI2) as red and green", MakeDds(4, 4, 4, "ATI2", 0, {}, bc5), repeat({0, 50, 200, 255}, 16)},
      {"BC5 under DX10", MakeDds(4, 4, 4, "DX10", 0, {}, bc5, 83), repeat({0, 50, 200, 255}, 16)},
      {"BC7 under DX10", MakeDds(4, 4, 4, "DX10", 0, {}, bc7, 98), repeat({0, 129, 77, 255}, 16)},
      {"BC7 sRGB keeps the stored values", MakeDds(4, 4, 4, "DX10", 0, {}, bc7, 99), repeat({0, 129, 77, 255}, 16)},
      {"BC7 of 3 × 1 keeps the block's top row", MakeDds(3, 1, 4, "DX10", 0, {}, bc7, 98),
       repeat({0, 129, 77, 255}, 3)},
      {"BC7 blocks in order, a reserved one transparent", MakeDds(8, 4, 4, "DX10", 0, {}, bc7Two, 98), bc7Left},
      {"RGBA8 under DX10", MakeDds(1, 1, 4, "DX10", 0, {}, {1, 2, 3, 4}, 28), Bytes{3, 2, 1, 4}},
      {"32-bit RGBA byte order", MakeDds(1, 1, 0x41, nullptr, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 4}),
       Bytes{3, 2, 1, 4}},
      {"24-bit RGB", MakeDds(2, 1, 0x40, nullptr, 24, {0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 4, 5, 6}),
       Bytes{1, 2, 3, 255, 4, 5, 6, 255}},
      {"8-bit luminance", MakeDds(2, 1, 0x20000, nullptr, 8, {0xFF, 0, 0, 0}, {10, 20}),
       Bytes{10, 10, 10, 255, 20, 20, 20, 255}},
      {"luminance with alpha", MakeDds(1, 1, 0x20001, nullptr, 16, {0xFF, 0, 0, 0xFF00}, {10, 99}),
       Bytes{10, 10, 10, 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureRead r = DecodeDds(c.file);
    ASSERT_EQ(r.problem, PictureProblem::None);
    EXPECT_EQ(PixelsOf(r), c.expect);
  }
  // A DXGI format without a reader is refused by its number.
  PictureRead bc6 = DecodeDds(MakeDds(4, 4, 4, "DX10", 0, {}, Bytes(16, 0), 95));
  EXPECT_EQ(PictureRefusalText("t.dds", bc6),
            "t.dds\n是DXGI格式95的dds纹理，仅支持DXT1、DXT3、DXT5、BC4、BC5、BC7、RGB、RGBA和亮度格式的dds纹理！\n ");
  // BC7 levels cut short are damage too.
  EXPECT_EQ(DecodeDds(MakeDds(8, 4, 4, "DX10", 0, {}, bc7, 98)).problem, PictureProblem::Damaged);
  // Levels cut short are damage, as for the texture's own formats.
  EXPECT_EQ(DecodeDds(MakeDds(8, 8, 4, "ATI2", 0, {}, bc5)).problem, PictureProblem::Damaged);
}

TEST(PictureFileTest, WritersRoundTrip) {
  const Bytes px = test::TestPicture(24, 10, true);
  Buffer png = EncodePng(px, 24, 10);
  ASSERT_TRUE(png);
  PictureRead fromPng = DecodePng(png.span());
  ASSERT_EQ(fromPng.problem, PictureProblem::None);
  EXPECT_EQ(PixelsOf(fromPng), px);

  Buffer tga = EncodeTga(px, 24, 10);
  ASSERT_TRUE(tga);
  PictureRead fromTga = DecodeTga(tga.span());
  ASSERT_EQ(fromTga.problem, PictureProblem::None);
  EXPECT_EQ(PixelsOf(fromTga), px);

  // DDS: the levels go out and come back byte for byte.
  const Bytes levels = test::Noise(16 * 16 + 8 * 8 + 4 * 4, 7);  // DXT5 16, 8 and 4
  Buffer dds = EncodeDds(DdsFormat::Dxt5, 16, 16, 3, levels);
  ASSERT_TRUE(dds);
  DdsParse parse = ParseDds(dds.span());
  ASSERT_EQ(parse.refusal.problem, PictureProblem::None);
  ASSERT_EQ(parse.image.levels.size(), 3u);
  Bytes back;
  for (auto level : parse.image.levels) back.insert(back.end(), level.begin(), level.end());
  EXPECT_EQ(back, levels);
  Buffer bgra = EncodeDds(DdsFormat::Bgra32, 24, 10, 1, px);
  ASSERT_TRUE(bgra);
  PictureRead fromDds = DecodeDds(bgra.span());
  ASSERT_EQ(fromDds.problem, PictureProblem::None);
  EXPECT_EQ(PixelsOf(fromDds), px);
  EXPECT_FALSE(EncodeDds(DdsFormat::Dxt1, 16, 16, 3, Bytes(100)));  // too short
}

// The export's writer threads end with their job after encoding: a thread that has
// written a PNG must end cleanly (a compressor kept per thread was freed through a
// stale pointer at thread exit in the Windows build), and the next threads must
// encode alike.
TEST(PictureFileTest, PngWriterThreadsEndCleanly) {
  const Bytes px = test::TestPicture(24, 10, true);
  const Buffer expect = EncodePng(px, 24, 10);
  ASSERT_TRUE(expect);
  for (int round = 0; round < 4; ++round) {
    std::vector<Bytes> written(6);
    std::vector<std::thread> writers;
    for (Bytes& out : written)
      writers.emplace_back([&px, &out] {
        for (int i = 0; i < 3; ++i) {
          const Buffer png = EncodePng(px, 24, 10);
          out.assign(png.data(), png.data() + png.size());
        }
      });
    for (std::thread& t : writers) t.join();
    for (const Bytes& out : written) EXPECT_EQ(out, Bytes(expect.data(), expect.data() + expect.size()));
  }
}

struct ImportPictureTest : testing::Test {
  test::TempDir dir;
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), dir.path()};
};

TEST_F(ImportPictureTest, ReadsByContentAndNamesTheFileInRefusals) {
  // Files of the new formats under any name; BMP files as before (the V5 file
  // with bit fields that editors write keeps its alpha).
  for (const char* name : {"rgba8.png", "bgra.dds", "rle32.tga", "v5_argb.bmp"}) {
    SCOPED_TRACE(name);
    const auto path = dir / (std::string("copy_") + name);
    test::WriteBytes(path, Fixture(name));
    auto p = ReadImportPicture(store, path, PictureSize{16, 8});
    ASSERT_TRUE(p);
    EXPECT_EQ(Bytes(p->pixels.data(), p->pixels.data() + p->pixels.size()), Expected(name));
    EXPECT_EQ(Expected(name), SourcePixels());
  }
  EXPECT_TRUE(ui.shown.empty());

  test::WriteBytes(dir / "a.png", Fixture("rgba8.png"));
  EXPECT_FALSE(ReadImportPicture(store, dir / "a.png", PictureSize{16, 16}));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"a.png\n图片大小为16×8，纹理为16×16，大小不相符！\n "});
  ui.Clear();
  test::WriteBytes(dir / "b.tga", test::MakeTga({1, 1, 2, 8}, {1, 2}));
  EXPECT_FALSE(ReadImportPicture(store, dir / "b.tga", {}));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"b.tga\n是8位色的tga图片，仅支持灰度、调色板、15/16/24/32位色的tga图片（"
                                                 "未压缩或RLE压缩）！\n "});
  ui.Clear();
  // A file named .png without the signature is a damaged PNG, not a BMP.
  test::WriteBytes(dir / "d.png", {0x89, 'P', 'N', 'X', 13, 10, 26, 10, 0, 0});
  EXPECT_FALSE(ReadImportPicture(store, dir / "d.png", {}));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"d.png\n文件已损坏或不完整，无法读取！\n "});
  ui.Clear();
  // Anything else is refused as before, as no BMP.
  test::WriteBytes(dir / "c.jpg", {0xFF, 0xD8, 0xFF, 0xE0});
  EXPECT_FALSE(ReadImportPicture(store, dir / "c.jpg", {}));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kNotBmpText});
}

}  // namespace
}  // namespace qv
