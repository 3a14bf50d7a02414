#include "picture/texture_import.h"

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "bmp_builder.h"
#include "picture/bitmap.h"
#include "picture/texture.h"
#include "picture_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::TestPicture;
using test::TextureLeaf;

TEST(MipDataLength, CountsLevelsWhileFourWide) {
  struct Case {
    std::uint32_t w, h, levels;
    int mode;
    std::uint64_t bytes;
  } cases[] = {
      // 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16: the 2x2 and 1x1 levels do not count
      {256, 256, 9, kModeDxt5, 87376},
      {256, 256, 9, kModeDxt1Opaque, 43688},
      {256, 256, 9, kModeDxt1Alpha, 43688},
      {256, 256, 1, kModeDxt5, 65536},
      {256, 256, 0, kModeDxt5, 0},
      {4, 4, 3, kModeDxt1Opaque, 8},
      // 64x16, 32x8, 16x4, then 8x2 and 4x1 as whole block rows (2 and 1 blocks)
      {64, 16, 7, kModeDxt5, 1024 + 256 + 64 + 32 + 16},
      {64, 16, 7, kModeDxt1Opaque, (1024 + 256 + 64 + 32 + 16) / 2},
      // narrow: stops at the first level under 4 wide
      {8, 64, 9, kModeDxt5, 512 + 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " levels " << c.levels << " mode " << c.mode);
    EXPECT_EQ(MipDataLength(c.w, c.h, c.levels, c.mode), c.bytes);
  }
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels, int channels) {
  double sum = 0;
  for (std::size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < channels; ++c) sum += std::pow(double(a[4 * i + c]) - double(b[4 * i + c]), 2);
  double mse = sum / double(pixels * channels);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct ImportTest : testing::Test {
  test::RecordingUi ui;

  // The first DXT1 block decides the mode: c0 < c1 gives one-bit alpha.
  static Bytes Dxt1Leaf(std::uint8_t sizeCode, std::uint8_t levels, bool alpha) {
    Bytes first = alpha ? Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0, 0} : Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    return TextureLeaf(6, sizeCode, levels, first);
  }
  static bool ScratchLeft(const test::ToolFolder& tf) {
    return std::filesystem::exists(tf.path() / kScratchBitmapName) ||
           std::filesystem::exists(tf.path() / kScratchTextureName);
  }
};

TEST_F(ImportTest, ThroughTheConverterDecodesBackClose) {
  test::ToolFolder tf;
  Store store{ui, DefaultFileSystem(), tf.path()};
  struct Case {
    const char* name;
    Bytes oldLeaf;
    std::uint32_t size;
    bool alpha;
    std::uint64_t dataLength;
    int mode;
  } cases[] = {
      {"DXT5 with 9 levels", TextureLeaf(8, 0x88, 9, {}, true), 256, true, 87376, kModeDxt5},
      {"DXT1 opaque with 9 levels", Dxt1Leaf(0x88, 9, false), 256, false, 43688, kModeDxt1Opaque},
      {"DXT1 with one-bit alpha", Dxt1Leaf(0x66, 1, true), 64, true, 2048, kModeDxt1Alpha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes px = TestPicture(c.size, c.size, c.alpha);
    if (c.mode == kModeDxt5)  // a smooth alpha ramp rather than a one-bit one
      for (std::size_t i = 0; i < px.size(); i += 4) px[i + 3] = std::uint8_t(i / 4 % c.size);
    Buffer data = BuildTextureData(store, c.oldLeaf, px, c.size, c.size, false);
    ASSERT_TRUE(data) << testing::PrintToString(ui.Texts());
    auto layout = TextureLayout::Read(c.oldLeaf, false);
    ASSERT_EQ(data.size(), layout->headerLength + c.dataLength);
    EXPECT_EQ(0, std::memcmp(data.data(), c.oldLeaf.data(), layout->headerLength));
    EXPECT_FALSE(ScratchLeft(tf));

    BlockNode leaf = test::LeafNode(Bytes(data.data(), data.data() + data.size()));
    auto decoded = DecodeFrameTexture(store, leaf);
    ASSERT_EQ(decoded.status, DecodeStatus::Ok);
    EXPECT_EQ(decoded.layout.mode, c.mode);
    EXPECT_EQ(decoded.layout.width, c.size);
    const std::uint8_t* out = decoded.pixels.data();
    std::size_t n = std::size_t(c.size) * c.size;
    if (c.mode == kModeDxt1Alpha) {
      Bytes opaqueIn, opaqueOut;
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[4 * i + 3], px[4 * i + 3] < 128 ? 0 : 255) << "pixel " << i;
        if (px[4 * i + 3] >= 128) {
          opaqueIn.insert(opaqueIn.end(), px.begin() + 4 * i, px.begin() + 4 * i + 4);
          opaqueOut.insert(opaqueOut.end(), out + 4 * i, out + 4 * i + 4);
        }
      }
      EXPECT_GT(Psnr(opaqueIn.data(), opaqueOut.data(), opaqueIn.size() / 4, 3), 33.0);
    } else {
      EXPECT_GT(Psnr(px.data(), out, n, 3), 36.0);
      if (c.mode == kModeDxt5) {
        EXPECT_GT(Psnr(px.data(), out, n, 4), 36.0);
      }
    }
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(ImportTest, TransparencyAnOpaqueTextureDropsIsToldOnce) {
  test::ToolFolder tf;
  Store store{ui, DefaultFileSystem(), tf.path()};
  const TextureConverter fake = [](std::span<std::uint8_t> destination, std::span<const std::uint8_t>, std::uint32_t,
                                   std::uint32_t, std::uint32_t, int) {
    std::fill(destination.begin(), destination.end(), 0);
    return true;
  };
  const Bytes opaque = TestPicture(8, 8);
  Bytes oneClear = opaque;
  oneClear[4 * 9 + 3] = 254;
  const struct {
    const char* name;
    Bytes oldLeaf;
    const Bytes* picture;
    bool told;
  } cases[] = {
      {"opaque DXT1, a pixel not opaque", Dxt1Leaf(0x33, 1, false), &oneClear, true},
      {"opaque DXT1, an opaque picture", Dxt1Leaf(0x33, 1, false), &opaque, false},
      {"DXT1 with one-bit alpha", Dxt1Leaf(0x33, 1, true), &oneClear, false},
      {"DXT5", TextureLeaf(8, 0x33, 1, {}, true), &oneClear, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    EXPECT_TRUE(BuildTextureData(store, c.oldLeaf, *c.picture, 8, 8, false, fake));
    EXPECT_EQ(ui.Texts(), c.told ? std::vector<std::string>{kAlphaDroppedText} : std::vector<std::string>{});
  }
}

TEST_F(ImportTest, PictureOfAnotherSizeResizesTheTexture) {
  test::ToolFolder tf;
  Store store{ui, DefaultFileSystem(), tf.path()};
  Bytes old = TextureLeaf(8, 0x66, 3, Bytes(64 * 64, 0));
  Buffer data = BuildTextureData(store, old, TestPicture(128, 128), 128, 128, false);
  ASSERT_TRUE(data);
  EXPECT_EQ(data.data()[2], 0x77);
  EXPECT_EQ(data.size(), 8u + 16384 + 4096 + 1024);

  // A header that states no levels still gets its top level.
  Bytes none = TextureLeaf(8, 0x22, 0, Bytes(16, 0));
  data = BuildTextureData(store, none, TestPicture(8, 4), 8, 4, false);
  ASSERT_TRUE(data);
  EXPECT_EQ(data.size(), 8u + 32);
  EXPECT_EQ(data.data()[2], 0x23);
}

// An uncompressed result holds every level its header states, the lower ones
// box-filtered from the picture, and needs no converter.
TEST_F(ImportTest, UncompressedResultsHoldEveryStatedLevel) {
  test::ToolFolder tf(false);  // no converter at all
  Store store{ui, DefaultFileSystem(), tf.path()};
  Bytes px = TestPicture(16, 8, true);
  // 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1
  const std::size_t fiveLevels = 4 * (128 + 32 + 8 + 2 + 1);

  // importMode: a DXT5 texture of 5 levels becomes a 32-bit one of 5 levels
  // after its old header.
  Bytes dxt5 = TextureLeaf(8, 0x34, 5, Bytes(16 * 8, 0), true);
  Buffer data = BuildTextureData(store, dxt5, px, 16, 8, true);
  ASSERT_TRUE(data);
  ASSERT_EQ(data.size(), 20u + fiveLevels);
  EXPECT_EQ(data.data()[0], dxt5[0]);
  EXPECT_EQ(data.data()[1], 1);
  EXPECT_EQ(data.data()[2], 0x34);
  EXPECT_EQ(0, std::memcmp(data.data() + 3, dxt5.data() + 3, 17));
  EXPECT_EQ(0, std::memcmp(data.data() + 20, px.data(), px.size()));

  // A 32-bit texture of one level stays one, pixels as they are.
  Bytes plain = TextureLeaf(1, 0x34, 1, Bytes(16 * 8 * 4, 0));
  data = BuildTextureData(store, plain, px, 16, 8, false);
  ASSERT_TRUE(data);
  ASSERT_EQ(data.size(), 8u + px.size());
  EXPECT_EQ(0, std::memcmp(data.data() + 8, px.data(), px.size()));

  // With 5 levels a new picture gets all of them; its own top level as stored
  // keeps the old lower levels (which need not be box-filtered).
  Bytes chain = TextureLeaf(1, 0x34, 5, test::Noise(fiveLevels, 7));
  data = BuildTextureData(store, chain, px, 16, 8, false);
  ASSERT_EQ(data.size(), chain.size());
  EXPECT_EQ(0, std::memcmp(data.data() + 8, px.data(), px.size()));
  Bytes built(data.data() + 8, data.data() + data.size());
  BuildUncompressedLevels(built, 16, 8, 5);
  EXPECT_EQ(Bytes(data.data() + 8, data.data() + data.size()), built);
  const Bytes ownTop(chain.begin() + 8, chain.begin() + 8 + 4 * 16 * 8);
  data = BuildTextureData(store, chain, ownTop, 16, 8, false);
  EXPECT_EQ(Bytes(data.data(), data.data() + data.size()), chain);

  // A forced import of another size: the stated levels at the picture's size.
  data = BuildTextureData(store, chain, TestPicture(32, 32), 32, 32, false);
  ASSERT_TRUE(data);
  EXPECT_EQ(data.size(), 8u + 4 * (1024 + 256 + 64 + 16 + 4));
  EXPECT_TRUE(ui.shown.empty());
}

TEST(UncompressedLevels, EachPixelIsTheRoundedMeanOfThePixelsItCovers) {
  // 4 x 2 -> 2 x 1 -> 1 x 1 -> 1 x 1, one channel shown (all four alike).
  const std::uint8_t top[8] = {0, 1, 10, 20, 2, 3, 30, 41};
  Bytes chain(UncompressedChainLength(4, 2, 4));
  ASSERT_EQ(chain.size(), 4u * (8 + 2 + 1 + 1));
  for (int i = 0; i < 8; ++i) std::memset(chain.data() + 4 * i, top[i], 4);
  BuildUncompressedLevels(chain, 4, 2, 4);
  // (0+1+2+3+2)/4 = 2, (10+20+30+41+2)/4 = 25; then a 2 x 1 level: (2+25+2+25+2)/4 = 14.
  const std::uint8_t expected[4] = {2, 25, 14, 14};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(chain[4 * (8 + i) + c], expected[i]) << i << ' ' << c;
  EXPECT_EQ(UncompressedChainLength(1, 8, 3), 4u * (8 + 4 + 2));
  EXPECT_EQ(UncompressedLevels(0), 1u);
}

TEST_F(ImportTest, RefusesPicturesATextureCannotHold) {
  test::ToolFolder tf;
  Store store{ui, DefaultFileSystem(), tf.path()};
  Bytes dxt5 = TextureLeaf(8, 0x66, 3, Bytes(64 * 64, 0));
  Bytes plain = TextureLeaf(1, 0x22, 1, Bytes(64, 0));
  struct Case {
    const char* name;
    const Bytes* old;
    std::uint32_t w, h;
    const char* text;
  } cases[] = {
      {"width not a power of two", &dxt5, 96, 64, kPictureNotPowerOfTwoText},
      {"height not a power of two", &plain, 4, 12, kPictureNotPowerOfTwoText},
      {"DXT under 4 wide", &dxt5, 2, 8, kPictureTooSmallText},
      {"DXT under 4 high", &dxt5, 8, 2, kPictureTooSmallText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    Bytes px = TestPicture(c.w, c.h);
    EXPECT_FALSE(BuildTextureData(store, *c.old, px, c.w, c.h, false));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.text});
  }
  // A 2 x 2 picture into a 32-bit texture is fine.
  ui.Clear();
  EXPECT_TRUE(BuildTextureData(store, plain, TestPicture(2, 2), 2, 2, false));
  EXPECT_TRUE(ui.shown.empty());
}

struct ConverterCase {
  const char* name;
  std::string script;
  const char* text;  // what the box starts with
};

// Each failure of the converter tells its own cause, with the file; only a
// converter stopped at the timeout shows the timeout text.
TEST_F(ImportTest, ConverterFailuresTellTheirCause) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in converters are shell scripts; on Windows the process tests cover arguments and statuses";
#endif
  test::ToolFolder tf(false);
  Store store{ui, DefaultFileSystem(), tf.path()};
  Bytes old = TextureLeaf(8, 0x33, 1, Bytes(64, 0));
  Bytes px = TestPicture(8, 8);
  // The data to read is 64 bytes after the 128-byte header.
  ConverterCase cases[] = {
      {"hangs", "exec sleep 30", kConverterTimeoutText},
      {"exits with an error", "head -c 192 /dev/zero > \"$5/Wexa_temp.dds\"; exit 1", kConverterFailedText},
      {"killed by a signal", "head -c 192 /dev/zero > \"$5/Wexa_temp.dds\"; kill -9 $$", kConverterFailedText},
      {"output too short", "head -c 191 /dev/zero > \"$5/Wexa_temp.dds\"", kConverterOutputText},
      {"no output", "exit 0", kConverterOutputText},
      {"no converter", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    if (c.script.empty())
      std::filesystem::remove(tf.converter());
    else
      tf.ScriptConverter(c.script);
    // A stale output from an earlier run must not be taken for this one's.
    test::WriteBytes(tf.path() / kScratchTextureName, Bytes(4096, 1));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BuildTextureData(store, old, px, 8, 8, false, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_EQ(ui.Texts().size(), 1u);
    const std::string text = ui.Texts()[0];
    if (c.text) {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    } else {
      // A converter that cannot be run: not started, or its start failing in the child.
      EXPECT_TRUE(text.rfind(kConverterStartText, 0) == 0 || text.rfind(kConverterFailedText, 0) == 0) << text;
    }
    if (c.text != kConverterTimeoutText) {
      EXPECT_NE(text, kConverterTimeoutText);
      EXPECT_NE(text.find(tf.path().string()), std::string::npos) << "names the file: " << text;
    }
    EXPECT_FALSE(ScratchLeft(tf));
  }
}

// A tool folder that takes no file (full, read-only): the scratch picture is named
// with the system's reason, the converter never started.
TEST_F(ImportTest, AScratchPictureThatCannotBeWrittenIsNamed) {
  struct FullDisk : FileSystem {
    int Create(const std::filesystem::path&) override {
      errno = ENOSPC;
      return -1;
    }
  } full;
  test::ToolFolder tf(false);
  Store store{ui, full, tf.path()};
  EXPECT_FALSE(BuildTextureData(store, TextureLeaf(8, 0x33, 1, Bytes(64, 0)), TestPicture(8, 8), 8, 8, false, 300ms));
  ASSERT_EQ(ui.Texts().size(), 1u);
  const std::string text = ui.Texts()[0];
  EXPECT_EQ(text.rfind(kConverterInputText, 0), 0u) << text;
  EXPECT_NE(text.find("Wexa_temp.bmp"), std::string::npos) << text;
  EXPECT_NE(text.find(std::generic_category().message(ENOSPC)), std::string::npos) << text;
}

TEST_F(ImportTest, ConverterGetsArgumentsAndWorkingFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in converters are shell scripts; on Windows the process tests cover arguments and statuses";
#endif
  test::ToolFolder tf(false);
  // The tool folder as given may end with a separator; -o gets it without.
  Store store{ui, DefaultFileSystem(), tf.path() / ""};
  Bytes dds = test::Noise(128 + 4096, 5);
  test::WriteBytes(tf.path() / "prepared.dds", dds);
  tf.ScriptConverter(
      "printf '%s\\n' \"$PWD\" \"$@\" > args.txt\n"
      "cp \"$3\" input.bmp\n"
      "cp prepared.dds \"$5/Wexa_temp.dds\"");
  for (int mode : {kModeDxt5, kModeDxt1Opaque, kModeDxt1Alpha}) {
    SCOPED_TRACE(mode);
    Bytes px = TestPicture(64, 32, true);
    std::uint64_t n = MipDataLength(64, 32, 2, mode);
    Bytes dest(n);
    ASSERT_TRUE(ImportBitmap(store, dest, px, 64, 32, 1, mode));
    EXPECT_EQ(dest, Bytes(dds.begin() + 128, dds.begin() + 128 + std::ptrdiff_t(n)));
    auto folder = tf.path().string();
    EXPECT_EQ(test::ReadText(tf.path() / "args.txt"),
              folder + "\n-f\n" + (mode == kModeDxt5 ? "DXT5" : "DXT1") + "\n" + folder +
                  "/Wexa_temp.bmp\n-o\n" + folder + "\n");
    // DXT1 without alpha gets a 24-bit picture, the others a 32-bit one.
    Bytes input = test::ReadBytes(tf.path() / "input.bmp");
    ASSERT_GT(input.size(), 54u);
    EXPECT_EQ(input[28], mode == kModeDxt1Opaque ? 24 : 32);
    EXPECT_FALSE(ScratchLeft(tf));
  }
  EXPECT_TRUE(ui.shown.empty());
}

}  // namespace
}  // namespace qv
