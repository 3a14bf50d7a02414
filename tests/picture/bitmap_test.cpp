/*
 * These tests cover the BMP import reader ReadImportBitmap and the writer WriteBitmapFile. BMP
 * files are built byte by byte with MakeBmp and the local helpers, written to a temporary file,
 * and read back through a Store. The Store reports each refusal to a RecordingUi. Each test checks
 * the picture's size and its blue, green, red, alpha pixels, or checks that exactly one message
 * text was shown. The writer tests also read their output back through the reader.
 */
#include "picture/bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "bmp_builder.h"
#include "picture_fixture.h"

namespace qv {
namespace {

using test::BmpSpec;
using test::Bytes;
using test::MakeBmp;
using test::TestPicture;

// Members are constructed in declaration order, so dir and ui must stay above store, which is
// built from both. Every message the reader shows lands in ui, where tests inspect it through
// shown and Texts().
struct BitmapTest : testing::Test {
  test::TempDir dir;
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), dir.path()};

  // Each call overwrites the same file, in.bmp, and that name opens the expected message texts in
  // later tests. An empty expected size skips the size comparison.
  std::optional<ImportPicture> Read(const Bytes& file, std::optional<PictureSize> expected = {}) {
    auto path = dir / "in.bmp";
    test::WriteBytes(path, file);
    return ReadImportBitmap(store, path, expected);
  }
  // Copies the picture's pixel buffer into a Bytes so EXPECT_EQ can compare it and print it.
  static Bytes PixelsOf(const ImportPicture& p) {
    return Bytes(p.pixels.data(), p.pixels.data() + p.pixels.size());
  }
};

TEST_F(BitmapTest, AcceptsUncompressed24And32BitFiles) {
  Bytes opaque = TestPicture(6, 5);  // 24-bit rows of 18 bytes, padded to 20
  Bytes translucent = TestPicture(6, 5, true);
  // A BmpSpec lists width, height, bits, then compression, pixel offset and header size, in the
  // order BitfieldBmp passes them. Offset 138 is 14 + 124, so the pixels start right after a
  // 124-byte header.
  struct Case {
    const char* name;
    BmpSpec spec;
    const Bytes* pixels;
  } cases[] = {
      {"24 bottom-up", {6, 5, 24}, &opaque},
      {"24 top-down", {6, -5, 24}, &opaque},
      {"32 bottom-up keeps alpha", {6, 5, 32}, &translucent},
      {"32 top-down", {6, -5, 32}, &translucent},
      {"pixels at the stated offset 138", {6, 5, 24, 0, 138, 124}, &opaque},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Read(MakeBmp(c.spec, *c.pixels), PictureSize{6, 5});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 6u);
    EXPECT_EQ(p->height, 5u);
    // The same buffer feeds MakeBmp and the expectation, so the reader must undo the row order and
    // the row padding that the file uses.
    EXPECT_EQ(PixelsOf(*p), *c.pixels);
  }
  // No case may show any message, because every file matches the expected 6 × 5.
  EXPECT_TRUE(ui.shown.empty());
}

// A 32-bit bit-field file: the information header of `infoSize` bytes (40: masks
// after it, three or, with compression 6, four), the masks red, green, blue,
// alpha at 54, and each pixel's bytes placed where its mask says.
Bytes BitfieldBmp(std::int32_t w, std::int32_t h, std::uint32_t infoSize, std::uint32_t compression,
                  std::array<std::uint32_t, 4> masks, const Bytes& bgra) {
  // Headers larger than 40 bytes hold the masks inside them, so no extra bytes are needed. A
  // 40-byte header needs 12 bytes after it, or 16 for compression 6. For example, 40 with
  // compression 6 gives offset 14 + 40 + 16 = 70, and 124 gives 138.
  const std::uint32_t maskBytes = infoSize > 40 ? 0 : compression == 6 ? 16 : 12;
  const std::uint32_t offset = 14 + infoSize + maskBytes;
  Bytes file = MakeBmp({w, h, 32, compression, offset, infoSize}, bgra);
  // The mask words sit at file offset 54, which is info-header offset 40. Only the ones before the
  // pixels are written. With a 40-byte header and compression 3 the offset is 66: red, green and
  // blue end by 66, and alpha at 66 is skipped.
  for (int i = 0; i < 4; ++i)
    if (54 + 4 * i + 4 <= int(offset)) test::SetBmpWord(file, 54 + 4 * i, masks[i]);
  // Source channel order of `bgra` is blue, green, red, alpha.
  const int channelOf[4] = {2, 1, 0, 3};  // mask index -> byte in bgra
  // The loop steps by 4 bytes from the offset to the end, so it relies on 32-bit rows carrying no
  // padding.
  for (std::size_t p = offset; p + 4 <= file.size(); p += 4) {
    const std::uint8_t in[4] = {file[p], file[p + 1], file[p + 2], file[p + 3]};
    std::uint8_t out[4] = {0, 0, 0, 0};
    for (int m = 0; m < 4; ++m)
      for (int b = 0; b < 4; ++b)
        if (masks[m] == 0xFFu << (8 * b)) out[b] = in[channelOf[m]];
    std::memcpy(file.data() + p, out, 4);
  }
  return file;
}

TEST_F(BitmapTest, ReadsBitFieldFilesWithWholeByteMasks) {
  const Bytes px = TestPicture(6, 5, true);
  Bytes opaque = px;
  // Sets each fourth byte, the alpha, to 255: the expected pixels when the file has no alpha mask.
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  struct Case {
    const char* name;
    Bytes file;
    const Bytes* expect;
  } cases[] = {
      {"V5 as editors write it", BitfieldBmp(6, 5, 124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, px), &px},
      {"V5 top-down", BitfieldBmp(6, -5, 124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, px), &px},
      {"V4, bytes red green blue alpha", BitfieldBmp(6, 5, 108, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, px), &px},
      {"V5, alpha first", BitfieldBmp(6, 5, 124, 3, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, px), &px},
      {"V5 without an alpha mask is opaque", BitfieldBmp(6, 5, 124, 3, {0xFF0000, 0xFF00, 0xFF, 0}, px), &opaque},
      {"40-byte header, three masks", BitfieldBmp(6, 5, 40, 3, {0xFF0000, 0xFF00, 0xFF, 0}, px), &opaque},
      {"40-byte header, alpha bit fields", BitfieldBmp(6, 5, 40, 6, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, px), &px},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Read(c.file, PictureSize{6, 5});
    ASSERT_TRUE(p);
    EXPECT_EQ(PixelsOf(*p), *c.expect);
  }
  EXPECT_TRUE(ui.shown.empty());
  // Masks cut off by the end of the file.
  Bytes cut = BitfieldBmp(2, 1, 40, 6, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, TestPicture(2, 1));
  // With a 40-byte header and compression 6 the masks span bytes 54 to 70. At 60 bytes only the
  // red mask is whole.
  cut.resize(60);
  EXPECT_FALSE(Read(cut));
}

TEST_F(BitmapTest, RowOrderFollowsTheHeightSign) {
  // 64 x 32: a negative height is already top row first; a positive one is reversed.
  Bytes px = TestPicture(64, 32);
  auto down = Read(MakeBmp({64, -32, 32}, px));
  auto up = Read(MakeBmp({64, 32, 32}, px));
  ASSERT_TRUE(down && up);
  EXPECT_EQ(PixelsOf(*down), px);
  EXPECT_EQ(PixelsOf(*up), px);
  Bytes file = MakeBmp({64, 32, 32}, px);
  // The file's first stored row is the picture's bottom row.
  EXPECT_EQ(0, std::memcmp(file.data() + 54, px.data() + 31 * 64 * 4, 64 * 4));
}

TEST_F(BitmapTest, RefusesWithTheRightMessage) {
  Bytes px = TestPicture(8, 8);
  Bytes good = MakeBmp({8, 8, 24}, px);
  // Thirty bytes keep the 14-byte file header and only 16 bytes of the 40-byte information header.
  Bytes cutHeader(good.begin(), good.begin() + 30);
  Bytes cutRows(good.begin(), good.end() - 1);
  Bytes offsetPast = good;
  // The pixel offset word at byte 10 now points far beyond the end of the file.
  test::SetBmpWord(offsetPast, 10, 0x7FFFFFF0);
  Bytes huge = MakeBmp({32768, -1, 32}, {});
  // Byte 22 is the height field (14 + 8), now -32768, which claims 32768 × 32768 top-down with no
  // pixel data at all. Because the expected text is the too-large one, the size limit must be
  // applied before any shortfall of rows is found.
  test::SetBmpWord(huge, 22, std::uint32_t(-32768));
  Bytes wideRow = MakeBmp({65536, -1, 32}, {});
  struct Case {
    const char* name;
    Bytes file;
    std::optional<PictureSize> expected;
    const char* text;
  } cases[] = {
      {"empty file", {}, {}, kFileReadFailedText},
      {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, {}, kNotBmpText},
      {"header cut short", cutHeader, {}, kFileReadFailedText},
      {"rows cut short", cutRows, {}, kFileReadFailedText},
      {"pixel offset past the end", offsetPast, {}, kFileReadFailedText},
      {"width differs", good, PictureSize{4, 8}, kBmpSizeMismatchText},
      {"height differs", good, PictureSize{8, 16}, kBmpSizeMismatchText},
      {"128 into 64", MakeBmp({128, 128, 24}, TestPicture(128, 128)), PictureSize{64, 64}, kBmpSizeMismatchText},
      {"no pixels", MakeBmp({0, 8, 24}, {}), {}, kFileReadFailedText},
      {"32768 x 32768 claimed", huge, {}, kPictureTooLargeText},
      {"a side over 32768", wideRow, {}, kPictureTooLargeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing before each case makes Texts() hold only that case's single message.
    ui.Clear();
    EXPECT_FALSE(Read(c.file, c.expected));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.text});
  }
  ui.Clear();
  // A path that was never written gives the same text as an empty file.
  EXPECT_FALSE(ReadImportBitmap(store, dir / "missing.bmp", {}));
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{kFileReadFailedText});
}

// A BMP file from its parts: a Windows information header of `size` bytes (40 or
// more; OS/2 2.x sizes too), what follows it (masks, palette), then the pixels.
Bytes InfoHeader(std::uint32_t size, std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression,
                 std::uint32_t colours = 0) {
  // Information-header fields go at these offsets: 0 size, 4 width, 8 height, 12 planes, 14 bit
  // count, 16 compression, 32 colours used. Only the low byte of bits is set, which is enough for
  // depths up to 32.
  Bytes b(size, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  put(0, size);
  put(4, std::uint32_t(w));
  put(8, std::uint32_t(h));
  b[12] = 1;
  b[14] = std::uint8_t(bits);
  put(16, compression);
  put(32, colours);
  return b;
}
// Builds the 12-byte OS/2 1.x header, whose width and height are 16-bit words, with planes at 8
// and bits at 10.
Bytes Os2Header(std::uint16_t w, std::uint16_t h, std::uint16_t bits) {
  return {12, 0, 0, 0, std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8), 1, 0,
          std::uint8_t(bits), 0};
}
// The pixel offset is stored before the pixels are appended, so it points just past the palette or
// masks. The file size at byte 2 is stored last.
Bytes BmpOf(const Bytes& info, const Bytes& extra, const Bytes& pixels) {
  Bytes b(14, 0);
  b[0] = 'B';
  b[1] = 'M';
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), extra.begin(), extra.end());
  test::SetBmpWord(b, 10, std::uint32_t(b.size()));
  b.insert(b.end(), pixels.begin(), pixels.end());
  test::SetBmpWord(b, 2, std::uint32_t(b.size()));
  return b;
}
// Each word is written little-endian, so Argb's 0xAARRGGBB comes out as the bytes blue, green,
// red, alpha.
Bytes Le32s(std::initializer_list<std::uint32_t> words) {
  Bytes b;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(w >> (8 * i)));
  return b;
}
// Pixels written as 0xAARRGGBB, top row first, as import pixels.
Bytes Argb(std::initializer_list<std::uint32_t> pixels) { return Le32s(pixels); }

TEST_F(BitmapTest, ReadsTheBmpKindsEditorsWrite) {
  // Every named colour has alpha 0xFF, and pixels that RLE data leaves unset are expected as K.
  constexpr std::uint32_t K = 0xFF000000, R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;
  // Palettes: blue, green, red, unused.
  const Bytes blackWhite = {0, 0, 0, 0, 255, 255, 255, 0};
  const Bytes blackRedBlue = {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  Bytes zeroAlpha = TestPicture(2, 1);
  for (std::size_t i = 3; i < zeroAlpha.size(); i += 4) zeroAlpha[i] = 0;
  // 1-bit case: three 1-bit pixels fit in one byte, padded to a 4-byte row. The first stored row
  // 0xA0 is 1 0 1, giving W K W, which is the bottom row. Then 0x40 is 0 1 0, giving K W K on top,
  // so the result reads K W K W K W.
  const struct {
    const char* name;
    Bytes file;
    std::uint32_t width, height;
    Bytes expect;
  } cases[] = {
      {"1-bit palette, bottom-up", BmpOf(InfoHeader(40, 3, 2, 1, 0), blackWhite, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}), 3, 2,
       Argb({K, W, K, W, K, W})},
      {"4-bit palette of 3 colours, top-down",
       BmpOf(InfoHeader(40, 3, -1, 4, 0, 3), {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}, {0x12, 0x00, 0, 0}), 3, 1,
       Argb({G, B, R})},
      {"8-bit palette", BmpOf(InfoHeader(40, 2, 1, 8, 0, 2), {10, 20, 30, 0, 40, 50, 60, 0}, {1, 0, 0, 0}), 2, 1,
       Argb({0xFF3C3228, 0xFF1E140A})},
      {"RLE8: a run, an end of line, literal pixels, the end",
       BmpOf(InfoHeader(40, 4, 2, 8, 1, 3), blackRedBlue, {3, 1, 0, 0, 0, 3, 2, 1, 2, 0, 0, 1}), 4, 2,
       Argb({B, R, B, K, R, R, R, K})},
      {"RLE8: a move skips pixels", BmpOf(InfoHeader(40, 3, 2, 8, 1, 3), blackRedBlue, {0, 2, 1, 1, 1, 1, 0, 1}), 3,
       2, Argb({K, R, K, K, K, K})},
      {"RLE4", BmpOf(InfoHeader(40, 5, 1, 4, 2, 3), blackRedBlue, {4, 0x12, 0, 1}), 5, 1, Argb({R, B, R, B, K})},
      {"16-bit 5-5-5", BmpOf(InfoHeader(40, 2, 1, 16, 0), {}, {0x00, 0x7C, 0x1F, 0x00}), 2, 1, Argb({R, B})},
      {"16-bit 5-6-5 bit fields", BmpOf(InfoHeader(40, 2, 1, 16, 3), Le32s({0xF800, 0x07E0, 0x001F}), {0xE0, 0x07, 0x00, 0xF8}),
       2, 1, Argb({G, R})},
      {"32-bit 10-bit channels", BmpOf(InfoHeader(40, 2, 1, 32, 3), Le32s({0x3FF00000, 0xFFC00, 0x3FF}),
                                        Le32s({0x3FF00000, 0x20000000})),
       2, 1, Argb({R, 0xFF800000})},
      {"OS/2 1.x, 24-bit", BmpOf(Os2Header(2, 1, 24), {}, {1, 2, 3, 4, 5, 6, 0, 0}), 2, 1,
       Argb({0xFF030201, 0xFF060504})},
      {"OS/2 1.x, 8-bit with 3-byte palette entries", BmpOf(Os2Header(2, 1, 8), {1, 2, 3, 7, 8, 9}, {1, 0, 0, 0}), 2,
       1, Argb({0xFF090807, 0xFF030201})},
      {"OS/2 2.x, 64-byte header, 8-bit", BmpOf(InfoHeader(64, 2, 1, 8, 0), blackRedBlue, {2, 1, 0, 0}), 2, 1,
       Argb({B, R})},
      {"32-bit whose fourth bytes are all 0 is opaque", MakeBmp({2, 1, 32}, zeroAlpha), 2, 1, TestPicture(2, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    auto p = Read(c.file);
    // On failure, prints the refusal text the reader showed.
    ASSERT_TRUE(p) << (ui.Texts().empty() ? "" : ui.Texts()[0]);
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    // RLE8 trace: 3 1 paints three red pixels on the bottom row, then 0 0 ends that line. 0 3 2 1
    // 2 is a literal of blue, red, blue, padded by one 0 to an even length, and 0 1 ends the
    // picture. A 10-bit red of 0x200, or 512 of 1023, is expected as 0x80.
    EXPECT_EQ(PixelsOf(*p), c.expect);
  }
}

TEST_F(BitmapTest, OtherBmpKindsAreRefusedSayingWhatTheyAre) {
  const std::string unsupported = "in.bmp\n是%s，仅支持1、4、8、16、24、32位色的bmp图片（未压缩、RLE或位域）！\n ";
  // Byte offsets 10 and 12 bracket the two-byte %s placeholder, so what replaces it. This leaves
  // the file-name line and the following character intact.
  auto is = [&](const char* what) { return unsupported.substr(0, 10) + what + unsupported.substr(12); };
  const std::string damaged = "in.bmp\n文件已损坏或不完整，无法读取！\n ";
  // An 8 × 8 picture at 8 bits needs 64 bytes of rows, but only 60 follow.
  Bytes cutRows = BmpOf(InfoHeader(40, 8, 8, 8, 0, 2), {0, 0, 0, 0, 9, 9, 9, 0}, Bytes(60, 1));
  // Compression 3 under a 64-byte header with 1 bit per pixel is named Huffman, while under a
  // 40-byte header it reads as bit fields. RLE with a negative height counts as damage.
  const struct {
    const char* name;
    Bytes file;
    std::optional<PictureSize> expected;
    std::string text;
  } cases[] = {
      {"2-bit", BmpOf(InfoHeader(40, 4, 1, 2, 0), Bytes(16, 0), {0, 0, 0, 0}), {}, is("2位色的bmp图片")},
      {"JPEG inside", BmpOf(InfoHeader(40, 4, 1, 24, 4), {}, Bytes(16, 0)), {}, is("JPEG压缩的bmp图片")},
      {"OS/2 Huffman", BmpOf(InfoHeader(64, 8, 1, 1, 3), Bytes(8, 0), Bytes(4, 0)), {}, is("Huffman压缩的OS/2 bmp图片")},
      {"palette file without a palette", BmpOf(InfoHeader(40, 2, 1, 8, 0), {}, {0, 0, 0, 0}), {}, damaged},
      {"palette rows cut short", cutRows, {}, damaged},
      {"RLE stored top-down", BmpOf(InfoHeader(40, 2, -1, 8, 1, 1), Bytes(4, 0), {0, 1}), {}, damaged},
      {"size differs", BmpOf(InfoHeader(40, 2, 1, 16, 0), {}, Bytes(4, 0)), PictureSize{4, 4}, kBmpSizeMismatchText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    EXPECT_FALSE(Read(c.file, c.expected));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{c.text});
  }
}

TEST_F(BitmapTest, WritesTheHeaderAndPaddedRows) {
  Bytes px = TestPicture(4, 3);
  auto path = dir / "out.bmp";
  // Writes 32-bit pixels for a 4 × 3 picture and checks the exact header produced.
  ASSERT_TRUE(WriteBitmapFile(DefaultFileSystem(), px, 4, 3, path, 32));
  Bytes file = test::ReadBytes(path);
  ASSERT_EQ(file.size(), 54u + 48u);
  // The header gives file size 102, pixel offset 54, information size 40, width 4, and height
  // 0xFFFFFFFD, which is -3, so rows are stored top-down. It then gives planes 1, 32 bits, no
  // compression, an image size of 48, and equal horizontal and vertical resolution words.
  const std::uint8_t header[54] = {'B', 'M', 102, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                   4, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 1, 0, 32, 0, 0, 0, 0, 0,
                                   48, 0, 0, 0, 0x12, 0x0B, 0, 0, 0x12, 0x0B, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(file.data(), header, 54));
  // A negative height and padding-free 32-bit rows mean the stored rows equal px byte for byte.
  EXPECT_EQ(0, std::memcmp(file.data() + 54, px.data(), px.size()));

  // 24 bits: 4 pixels make 12-byte rows (no padding); 2 pixels make 6-byte rows
  // padded to 8, as every BMP reader expects.
  for (std::uint32_t w : {4u, 2u}) {
    SCOPED_TRACE(w);
    Bytes rgb;
    Bytes src = TestPicture(w, 3);
    // Drops each pixel's fourth byte, leaving 3-byte blue, green, red pixels.
    for (std::size_t i = 0; i < src.size(); i += 4) rgb.insert(rgb.end(), src.begin() + i, src.begin() + i + 3);
    ASSERT_TRUE(WriteBitmapFile(DefaultFileSystem(), rgb, w, 3, path, 24));
    file = test::ReadBytes(path);
    // For w = 2, (6 + 3) / 4 × 4 = 8, and for w = 4 the result is 12.
    std::uint32_t stride = (w * 3 + 3) / 4 * 4;
    EXPECT_EQ(file.size(), 54u + 3 * stride);
    // The low 16 bits of the file size word at byte 2 and of the image size word at byte 34 must
    // account for the padding.
    EXPECT_EQ(file[2] | file[3] << 8, int(file.size()));
    EXPECT_EQ(file[34] | file[35] << 8, int(3 * stride));
    auto back = ReadImportBitmap(store, path, PictureSize{w, 3});
    ASSERT_TRUE(back);
    EXPECT_EQ(PixelsOf(*back), src);
  }

  // 16 bits per pixel is refused for writing.
  EXPECT_FALSE(WriteBitmapFile(DefaultFileSystem(), px, 4, 3, path, 16));
  // 4 × 4 × 4 needs 64 bytes, but px holds 48.
  EXPECT_FALSE(WriteBitmapFile(DefaultFileSystem(), px, 4, 4, path, 32));  // too few pixels
  // The directory named no does not exist, so opening the file fails.
  EXPECT_FALSE(WriteBitmapFile(DefaultFileSystem(), px, 4, 3, dir / "no" / "such.bmp", 32));
}

}  // namespace
}  // namespace qv
