/*
 * Tests the texture converter at three levels: the BMP reader, the mipmap halving and DDS writer,
 * and the built converter program run as a child process. Pictures come from TestPicture and pass
 * through ToRgba before they are compared with RgbaImage pixels. DDS output is checked in its
 * header fields and in its size over the whole mip chain. Its top level is then decoded again with
 * libsquish so that quality can be measured as PSNR. The program tests run the converter from the
 * built tool folder and check its exit codes and the files it leaves behind.
 */
#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bmp_builder.h"
#include "built_tool.h"
#include "picture/texture_import.h"
#include "platform/spawn.h"
#include "temp_dir.h"
#include "texconv_core.h"

namespace qv {
namespace {

using test::BmpSpec;
using test::MakeBmp;
using test::TestPicture;

// Reads a little-endian 32-bit value at byte offset `at`, the byte order of DDS header fields; the
// caller keeps `at + 3` inside the vector.
std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

// Swaps bytes 0 and 2 of every 4-byte pixel, so the same function turns BGRA into RGBA and back;
// the size is assumed to be a multiple of 4.
std::vector<std::uint8_t> ToRgba(const std::vector<std::uint8_t>& bgra) {
  auto rgba = bgra;
  for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

// Decodes the top level of a DDS image with libsquish, as RGBA pixels.
std::vector<std::uint8_t> DecodeTop(const std::vector<std::uint8_t>& dds, std::uint32_t w,
                                    std::uint32_t h, DxtFormat f) {
  std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
  // DXT1 stores a 4x4 block in 8 bytes and DXT5 in 16, since DXT5 adds 8 bytes of alpha.
  const std::size_t bb = f == DxtFormat::Dxt1 ? 8 : 16;
  const std::uint8_t* src = dds.data() + kDdsHeaderSize;
  // Blocks run row by row over ceil(w/4) by ceil(h/4); a 6x5 picture has 2x2 blocks. Only the
  // first level is read, right after the header.
  for (std::uint32_t by = 0; by < (h + 3) / 4; ++by)
    for (std::uint32_t bx = 0; bx < (w + 3) / 4; ++bx, src += bb) {
      std::uint8_t block[64];
      squish::Decompress(block, src, f == DxtFormat::Dxt1 ? squish::kDxt1 : squish::kDxt5);
      for (std::uint32_t p = 0; p < 16; ++p) {
        std::uint32_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
        // Edge blocks reach past the picture, so texels outside w by h are dropped; the output
        // keeps its tight w*h*4 layout.
        if (x < w && y < h) std::memcpy(out.data() + (std::size_t(y) * w + x) * 4, block + 4 * p, 4);
      }
    }
  return out;
}

// Mean squared error over the first `channels` bytes of each 4-byte pixel, as PSNR in dB. An MSE
// of 1 gives 10*log10(65025), about 48.1. Identical input would give a log of infinity, so it
// reports 99 instead. Both vectors must have the same size, and that size must not be zero.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int channels) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); i += 4)
    for (int c = 0; c < channels; ++c, ++n) sum += std::pow(double(a[i + c]) - double(b[i + c]), 2);
  double mse = sum / double(n);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ---- BMP reading

TEST(TexconvBmp, ReadsBothRowOrdersPaddingAndStatedOffset) {
  // Width 3 makes 24-bit rows of 9 bytes padded to 12.
  auto px = TestPicture(3, 5);
  // Each case changes only the header (sign of the height, bit depth, offset and info header
  // size); all of them carry the same pixels.
  struct Case {
    const char* name;
    BmpSpec spec;
  } cases[] = {
      {"24 bottom-up", {3, 5, 24}},
      {"24 top-down", {3, -5, 24}},
      {"32 bottom-up", {3, 5, 32}},
      {"32 top-down at 138", {3, -5, 32, 0, 138, 124}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RgbaImage image;
    std::string error;
    // The decoder must give the same RGBA pixels whatever the row order or padding, so every case
    // is compared with one expected vector.
    ASSERT_TRUE(DecodeBmp(MakeBmp(c.spec, px), image, error)) << error;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 5u);
    EXPECT_EQ(image.pixels, ToRgba(px));
  }
}

TEST(TexconvBmp, RefusesWhatItCannotRead) {
  auto px = TestPicture(4, 4);
  auto good = MakeBmp({4, 4, 24}, px);
  auto cutPixels = good;
  cutPixels.resize(cutPixels.size() - 1);
  // Keeps 40 bytes, less than the 14-byte file header plus the 40-byte info header, so the cut
  // falls inside the info header.
  auto cutHeader = std::vector<std::uint8_t>(good.begin(), good.begin() + 40);
  auto offsetPast = good;
  // Bytes 10 and 11 are the low half of the pixel-data offset, so the stated offset now lies far
  // past the end of this small file.
  offsetPast[10] = 0xFF;
  offsetPast[11] = 0xFF;
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"not a BMP", png},
      {"empty", {}},
      {"header cut", cutHeader},
      {"pixels cut", cutPixels},
      {"offset past the end", offsetPast},
      {"16-bit", MakeBmp({4, 4, 16}, px)},
      {"8-bit", MakeBmp({4, 4, 8}, px)},
      {"32-bit bit fields", MakeBmp({4, 4, 32, 3}, px)},
      {"zero width", MakeBmp({0, 4, 32}, px)},
      {"zero height", MakeBmp({4, 0, 32}, px)},
      {"huge", MakeBmp({32768, 0, 32}, {})},
  };
  // A header that claims a huge picture over a short file.
  cases[10].file[22] = 0x00;
  // Bytes 22 to 25 hold the height, so it becomes 0x8000 = 32768. That gives a 32768x32768 picture
  // whose file has no pixels, and the reader must refuse it by size and not try to allocate it.
  cases[10].file[23] = 0x80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(DecodeBmp(c.file, image, error));
    EXPECT_FALSE(error.empty());
  }
}

// ---- mipmaps and DDS

TEST(TexconvMip, HalvesWithRoundedBoxFilter) {
  // A 2x2 RGBA picture. The rounded box filter is (sum + 2) / 4 per channel, worked through in the
  // comment below.
  RgbaImage img{2, 2, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 255}};
  auto half = HalveImage(img);
  ASSERT_EQ(half.width, 1u);
  ASSERT_EQ(half.height, 1u);
  // (0+1+2+4+2)/4 = 2, (0+1+2+255+2)/4 = 65
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{2, 2, 2, 65}));

  // A 1-wide column halves only in height, so two pixels are averaged with (a + b + 1) / 2. The
  // red bytes are 1, 11, 21 and 31.
  RgbaImage column{1, 4, std::vector<std::uint8_t>(16)};
  for (int y = 0; y < 4; ++y) column.pixels[4 * y] = std::uint8_t(10 * y + 1);
  auto c = HalveImage(column);
  ASSERT_EQ(c.width, 1u);
  ASSERT_EQ(c.height, 2u);
  EXPECT_EQ(c.pixels[0], 6);   // (1 + 11 + 1) / 2
  EXPECT_EQ(c.pixels[4], 26);  // (21 + 31 + 1) / 2
}

// Builds both formats from the same 64x16 picture and checks the fixed DDS header fields and that
// every level down to 1x1 is present.
TEST(TexconvDds, HeaderAndWholeChainInBlocks) {
  for (auto f : {DxtFormat::Dxt1, DxtFormat::Dxt5}) {
    SCOPED_TRACE(f == DxtFormat::Dxt1 ? "DXT1" : "DXT5");
    RgbaImage img{64, 16, ToRgba(TestPicture(64, 16))};
    auto dds = BuildDds(img, f);
    std::size_t bb = f == DxtFormat::Dxt1 ? 8 : 16;
    // 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1: 64, 16, 4, 2, 1, 1, 1 blocks
    ASSERT_EQ(dds.size(), kDdsHeaderSize + (64 + 16 + 4 + 2 + 1 + 1 + 1) * bb);
    EXPECT_EQ(std::memcmp(dds.data(), "DDS ", 4), 0);
    // 124 is the DDS header's own size field. Offsets 12 and 16 hold height before width.
    EXPECT_EQ(Word(dds, 4), 124u);
    EXPECT_EQ(Word(dds, 12), 16u);  // height
    EXPECT_EQ(Word(dds, 16), 64u);  // width
    // The linear size is the top level's byte count: 16 by 4 blocks, 64 of them, times the block
    // size.
    EXPECT_EQ(Word(dds, 20), 64 * bb);
    EXPECT_EQ(Word(dds, 28), 7u);  // levels
    // The pixel format record is 32 bytes long, and flag 4 says that the compressed format is
    // named by the four characters at offset 84.
    EXPECT_EQ(Word(dds, 76), 32u);
    EXPECT_EQ(Word(dds, 80), 4u);
    EXPECT_EQ(std::memcmp(dds.data() + 84, f == DxtFormat::Dxt1 ? "DXT1" : "DXT5", 4), 0);
  }
}

TEST(TexconvDds, QualityOfBothFormats) {
  RgbaImage img{128, 128, ToRgba(TestPicture(128, 128))};
  auto d1 = DecodeTop(BuildDds(img, DxtFormat::Dxt1), 128, 128, DxtFormat::Dxt1);
  // Only colour is compared for DXT1, since the source picture here is taken as opaque and DXT1
  // alpha is a single bit.
  EXPECT_GT(Psnr(d1, img.pixels, 3), 36.0);

  // DXT5 with a smooth alpha ramp.
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) img.pixels[i + 3] = std::uint8_t(i / 4 % 128 * 2);
  auto d5 = DecodeTop(BuildDds(img, DxtFormat::Dxt5), 128, 128, DxtFormat::Dxt5);
  EXPECT_GT(Psnr(d5, img.pixels, 3), 36.0);
  EXPECT_GT(Psnr(d5, img.pixels, 4), 36.0);
}

TEST(TexconvDds, Dxt1KeepsOneBitAlpha) {
  RgbaImage img{32, 32, ToRgba(TestPicture(32, 32, true))};
  auto dds = BuildDds(img, DxtFormat::Dxt1);
  auto out = DecodeTop(dds, 32, 32, DxtFormat::Dxt1);
  std::vector<std::uint8_t> opaqueSource, opaqueOut;
  for (std::size_t i = 0; i < out.size(); i += 4) {
    // DXT1 keeps one bit of alpha, so a source alpha below 128 must decode as 0 and anything from
    // 128 up as 255, for every pixel.
    ASSERT_EQ(out[i + 3], img.pixels[i + 3] < 128 ? 0 : 255) << "pixel " << i / 4;
    if (img.pixels[i + 3] >= 128) {
      opaqueSource.insert(opaqueSource.end(), img.pixels.begin() + i, img.pixels.begin() + i + 4);
      opaqueOut.insert(opaqueOut.end(), out.begin() + i, out.begin() + i + 4);
    }
  }
  // Only opaque pixels are compared for colour, since the colour of transparent texels is not what
  // is being tested.
  EXPECT_GT(Psnr(opaqueOut, opaqueSource, 3), 30.0);

  // An opaque picture never gets a transparent pixel, even in flat blocks.
  RgbaImage flat{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
  // Sets the first channel of the first 32 pixels (the top four rows, 128 bytes) to 7 and of the
  // rest to 130, with every other byte 255. Each block is then one flat opaque colour.
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) flat.pixels[i] = std::uint8_t(i < 128 ? 7 : 130);
  auto f = DecodeTop(BuildDds(flat, DxtFormat::Dxt1), 8, 8, DxtFormat::Dxt1);
  for (std::size_t i = 3; i < f.size(); i += 4) ASSERT_EQ(f[i], 255);
}

// ---- the program

std::filesystem::path Converter() {
  // The converter is looked for in the Plugins folder below the built tool folder, under its
  // program name.
  return test::BuiltToolFolder() / "Plugins" / kConverterName;
}

ExitStatus RunConverter(const std::vector<std::string>& args, const std::filesystem::path& cwd = {}) {
  auto child = ChildProcess::Start(Converter(), args, cwd);
  // A program that cannot be started gives a default ExitStatus, so the caller's checks on it fail
  // instead of the test crashing.
  if (!child) return {};
  // A converter that hangs fails the test after 20 seconds instead of stopping the whole run.
  EXPECT_TRUE(child->Wait(std::chrono::seconds(20)));
  return child->status();
}

TEST(TexconvProgram, ConvertsIntoFolderUnderInputName) {
  test::TempDir dir;
  // Blanks, quotes and backslashes pass as they are: there is no shell.
  auto sub = dir / (std::string("out ") + test::kAwkwardName);
  std::filesystem::create_directories(sub);
  auto input = dir / "my pic.bmp";
  test::WriteBytes(input, MakeBmp({16, 8, 24}, TestPicture(16, 8)));
  for (const char* f : {"DXT1", "DXT5"}) {
    SCOPED_TRACE(f);
    auto st = RunConverter({"-f", f, input.string(), "-o", sub.string()});
    EXPECT_TRUE(st.Success());
    auto dds = test::ReadBytes(sub / "my pic.dds");
    // The two formats differ only in block size. The 16x8 chain holds 8, 2, 1, 1 and 1 blocks.
    std::size_t bb = std::string(f) == "DXT1" ? 8 : 16;
    // 16x8, 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(dds.size(), kDdsHeaderSize + (8 + 2 + 1 + 1 + 1) * bb);
    // No file with the ".part" ending may stay behind after a successful run.
    EXPECT_FALSE(std::filesystem::exists(sub / "my pic.dds.part"));
  }
  // A relative input is found from the working folder.
  std::filesystem::remove(sub / "my pic.dds");
  // Without `dir` as working folder the relative name "my pic.bmp" would not be found, so the run
  // would fail.
  EXPECT_TRUE(RunConverter({"-f", "DXT5", "my pic.bmp", "-o", sub.string()}, dir.path()).Success());
  EXPECT_TRUE(std::filesystem::exists(sub / "my pic.dds"));
}

TEST(TexconvProgram, FailsWithStatusAndNoOutput) {
  test::TempDir dir;
  auto good = dir / "good.bmp";
  auto bad = dir / "bad.bmp";
  test::WriteBytes(good, MakeBmp({8, 8, 32}, TestPicture(8, 8)));
  test::WriteBytes(bad, MakeBmp({8, 8, 16}, TestPicture(8, 8)));
  auto out = dir.path().string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Exit code 2 is expected for a bad command line and 1 for input or output that fails. The
    // test reads `code` only after checking that the child exited.
    int code;
  } cases[] = {
      {"no arguments", {}, 2},
      {"unknown format", {"-f", "DXT3", good.string(), "-o", out}, 2},
      {"unknown option", {"-q", "-f", "DXT1", good.string(), "-o", out}, 2},
      {"missing -o value", {"-f", "DXT1", good.string(), "-o"}, 2},
      {"16-bit input", {"-f", "DXT1", bad.string(), "-o", out}, 1},
      {"missing input", {"-f", "DXT1", (dir / "none.bmp").string(), "-o", out}, 1},
      {"missing folder", {"-f", "DXT1", good.string(), "-o", (dir / "none").string()}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = RunConverter(c.args);
    EXPECT_TRUE(st.exited);
    EXPECT_EQ(st.code, c.code);
  }
  // Neither the failing runs nor the usage errors may leave a DDS file in the output folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.dds"));
  EXPECT_FALSE(std::filesystem::exists(dir / "good.dds"));

  // "--help" is the one run without a format or an input that must still succeed.
  auto help = RunConverter({"--help"});
  EXPECT_TRUE(help.Success());
}

}  // namespace
}  // namespace qv
