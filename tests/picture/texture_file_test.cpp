// Texture leaves from and to picture files: the DDS that goes into the leaf as
// it is, the round trips of the exports, and the V5 BMP with alpha.
#include "picture/texture_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bmp_builder.h"
#include "picture/dds_file.h"
#include "picture/texture_import.h"
#include "picture_fixture.h"

namespace qv {
namespace {

using test::Bytes;
using test::TextureLeaf;

Bytes ToBytes(const Buffer& b) { return Bytes(b.data(), b.data() + b.size()); }

struct TextureFileTest : testing::Test {
  test::RecordingUi ui;
  test::ToolFolder tool;
  Store store{ui, DefaultFileSystem(), tool.path()};

  std::filesystem::path Write(const char* name, std::span<const std::uint8_t> bytes) {
    const auto path = tool.path() / name;
    test::WriteBytes(path, Bytes(bytes.begin(), bytes.end()));
    return path;
  }
  Bytes Decode(const Bytes& leafBytes) {
    BlockNode leaf = test::LeafNode(leafBytes);
    DecodedTexture d = DecodeFrameTexture(store, leaf);
    EXPECT_EQ(d.status, DecodeStatus::Ok);
    return ToBytes(d.pixels);
  }
};

// An export to DDS imported again gives the leaf's bytes back, every level
// included; so does a PNG of an uncompressed texture.
TEST_F(TextureFileTest, DdsAndPngExportsImportBackIdentical) {
  // 16 × 16: DXT5 levels 256 + 64 + 16 bytes, DXT1 half of it.
  struct Case {
    const char* name;
    Bytes leaf;
  } cases[] = {
      {"DXT5, three levels", TextureLeaf(5, 0x44, 3, test::Noise(256 + 64 + 16, 1))},
      {"DXT1, three levels, long header", TextureLeaf(6, 0x44, 3, test::Noise(128 + 32 + 8, 2), true)},
      {"DXT1, one level", TextureLeaf(6, 0x34, 1, test::Noise(64, 3))},
      {"32-bit", TextureLeaf(1, 0x34, 1, test::Noise(4 * 16 * 8, 4))},
      {"32-bit, four levels", TextureLeaf(1, 0x34, 4, test::Noise(4 * (128 + 32 + 8 + 2), 6))},
      // 8 x 8 down to 1 x 1 is four levels in a DDS file; the fifth is kept.
      {"32-bit, more levels than a DDS holds", TextureLeaf(1, 0x33, 5, test::Noise(4 * (64 + 16 + 4 + 1 + 1), 8))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = TextureLayout::Read(c.leaf, false);
    ASSERT_TRUE(layout);
    const Buffer dds = TextureDdsFile(c.leaf, *layout);
    ASSERT_TRUE(dds);
    const Buffer back = ImportPictureFile(store, c.leaf, Write("frame.dds", dds.span()),
                                          PictureSize{layout->width, layout->height}, false);
    EXPECT_EQ(ToBytes(back), c.leaf);
  }
  const Bytes rgba = TextureLeaf(1, 0x34, 3, test::Noise(4 * (128 + 32 + 8), 5));
  const Bytes pixels = Decode(rgba);
  const Buffer png = EncodePictureFile(PictureFormat::Png, pixels, 16, 8);
  ASSERT_TRUE(png);
  EXPECT_EQ(ToBytes(ImportPictureFile(store, rgba, Write("frame.png", png.span()), PictureSize{16, 8}, false)), rgba);
  const Buffer tga = EncodePictureFile(PictureFormat::Tga, pixels, 16, 8);
  EXPECT_EQ(ToBytes(ImportPictureFile(store, rgba, Write("frame.tga", tga.span()), {}, false)), rgba);
  EXPECT_TRUE(ui.shown.empty()) << testing::PrintToString(ui.Texts());
}

TEST_F(TextureFileTest, ADdsOfAnotherFormatOrSizeIsConverted) {
  // A DXT5 texture of 16 × 16 with three levels.
  const Bytes leaf = TextureLeaf(5, 0x44, 3, Bytes(256 + 64 + 16, 0));
  const Bytes px = test::TestPicture(16, 16, true);
  // BGRA file: decoded and compressed by the converter, all three levels.
  const Buffer bgra = EncodeDds(DdsFormat::Bgra32, 16, 16, 1, px);
  const Buffer fromBgra = ImportPictureFile(store, leaf, Write("a.dds", bgra.span()), PictureSize{16, 16}, false);
  ASSERT_EQ(fromBgra.size(), leaf.size());
  const Bytes shown = Decode(ToBytes(fromBgra));
  for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_NEAR(shown[i], px[i], 8) << i;

  // A DDS of the right format but another size: a forced import resizes the
  // texture to 32 × 32 through the converter.
  const Buffer big = EncodeDds(DdsFormat::Bgra32, 32, 32, 1, test::TestPicture(32, 32, true));
  const Buffer resized = ImportPictureFile(store, leaf, Write("b.dds", big.span()), std::nullopt, false);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized.data()[2], 0x55);
  EXPECT_EQ(resized.size(), 8u + 1024 + 256 + 64);
  // The single import refuses it by size, naming the file.
  EXPECT_FALSE(ImportPictureFile(store, leaf, Write("b.dds", big.span()), PictureSize{16, 16}, false));
  EXPECT_EQ(ui.Texts().back(), "b.dds\n图片大小为32×32，纹理为16×16，大小不相符！\n ");

  // A DXT5 file of the right size with only its top level: that level is the
  // file's, the lower ones the converter's.
  const Bytes top = test::Noise(256, 9);
  const Buffer oneLevel = EncodeDds(DdsFormat::Dxt5, 16, 16, 1, top);
  const Buffer filled = ImportPictureFile(store, leaf, Write("c.dds", oneLevel.span()), PictureSize{16, 16}, false);
  ASSERT_EQ(filled.size(), leaf.size());
  EXPECT_EQ(0, std::memcmp(filled.data() + 8, top.data(), top.size()));
  // With importMode a DDS is decoded into an uncompressed texture like any picture.
  const Buffer uncompressed =
      ImportPictureFile(store, leaf, Write("c.dds", oneLevel.span()), PictureSize{16, 16}, true);
  ASSERT_EQ(uncompressed.size(), 8u + 4 * (256 + 64 + 16));
  EXPECT_EQ(uncompressed.data()[1], 1);
}

// The file an editor saves after touching up an exported frame: a 32-bit BMP with
// a V5 header and bit fields, imported into a DXT5 texture with its alpha.
TEST_F(TextureFileTest, AV5BitmapWithAlphaImportsWithItsAlpha) {
  const Bytes leaf = TextureLeaf(5, 0x34, 1, Bytes(128, 0));
  const auto fixture = std::filesystem::path(QV_PICTURE_FIXTURES);
  bool read = false;
  const Buffer data = ImportPictureFile(store, leaf, fixture / "v5_argb.bmp", PictureSize{16, 8}, false, &read);
  ASSERT_TRUE(data) << testing::PrintToString(ui.Texts());
  EXPECT_TRUE(read);
  const Bytes shown = Decode(ToBytes(data));
  const Bytes source = test::ReadBytes(fixture / "source.rgba");
  for (std::size_t i = 3; i < source.size(); i += 4) EXPECT_NEAR(shown[i], source[i], 2) << i;
}

}  // namespace
}  // namespace qv
