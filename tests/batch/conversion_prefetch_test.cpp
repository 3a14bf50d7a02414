// Pictures converted ahead of an import: a result is handed out only for exactly
// the inputs it was made from, and never once the job has passed it or cancelled.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "batch/conversion_prefetch.h"
#include "bmp_builder.h"
#include "package/store.h"
#include "picture/dds_file.h"
#include "picture/png_file.h"
#include "picture/tga_file.h"
#include "picture/texture.h"
#include "platform/files.h"
#include "recording_ui.h"
#include "temp_dir.h"
#include "built_tool.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class ConversionPrefetchTest : public ::testing::Test {
 protected:
  ConversionPrefetchTest() : tool(dir / "tool") {
    fs::create_directories(tool / "Plugins");
    test::LinkOrCopy(BuiltToolFolder() / "Plugins" / kConverterName, tool / "Plugins" / kConverterName);
  }

  // Picture k: 8 × 8, top-down, 32 bits.
  fs::path Put(int k) {
    std::string name = "p";
    name += std::to_string(k);
    name += ".bmp";
    const fs::path path = dir / name;
    WriteBytes(path, MakeBmp({8, -8}, Pixels(k)));
    return path;
  }
  static Bytes Pixels(int k) {
    Bytes px = TestPicture(8, 8, true);
    px[0] = std::uint8_t(k);
    return px;
  }
  // What the converter gives for picture k in DXT5 with two levels.
  Bytes Converted(int k) {
    Store store(ui, files, tool);
    Bytes out(MipDataLength(8, 8, 2, kModeDxt5));
    const Bytes px = Pixels(k);
    EXPECT_TRUE(ImportBitmap(store, out, px, 8, 8, 1, kModeDxt5));
    return out;
  }

  TempDir dir;
  fs::path tool;
  FileSystem files;
  RecordingUi ui;
  std::atomic<bool> cancel{false};
};

TEST_F(ConversionPrefetchTest, AResultIsGivenOnlyForTheInputsItWasMadeFrom) {
  auto owned = std::make_unique<ConversionPrefetch>(files, tool, 2, cancel);
  ConversionPrefetch& prefetch = *owned;
  for (int k = 1; k <= 4; ++k) prefetch.Add({k, 1, Put(k), kModeDxt5, 2});
  prefetch.Add({5, 1, dir / "missing.bmp", kModeDxt5, 2});
  Bytes out(MipDataLength(8, 8, 2, kModeDxt5));

  EXPECT_TRUE(prefetch.Take(1, 1, out, Pixels(1), 8, 8, 1, kModeDxt5, cancel));
  EXPECT_EQ(out, Converted(1));
  // Other pixels, another mode or level count, another frame: not this result.
  EXPECT_FALSE(prefetch.Take(2, 1, out, Pixels(9), 8, 8, 1, kModeDxt5, cancel));
  EXPECT_FALSE(prefetch.Take(3, 1, out, Pixels(3), 8, 8, 0, kModeDxt5, cancel));
  EXPECT_FALSE(prefetch.Take(3, 2, out, Pixels(3), 8, 8, 1, kModeDxt5, cancel));
  // A file that could not be read was not converted.
  EXPECT_FALSE(prefetch.Take(5, 1, out, Pixels(5), 8, 8, 1, kModeDxt5, cancel));
  // Passed over by the job: gone.
  prefetch.PassBlock(4);
  EXPECT_FALSE(prefetch.Take(4, 1, out, Pixels(4), 8, 8, 1, kModeDxt5, cancel));
  EXPECT_TRUE(ui.Texts().empty());
  // Each converter's scratch input lives as long as the prefetch; no output stays.
  EXPECT_FALSE(fs::exists(tool / "Wexa_temp_0.dds") || fs::exists(tool / "Wexa_temp_1.dds"));
  owned.reset();
  EXPECT_FALSE(fs::exists(tool / "Wexa_temp_0.bmp") || fs::exists(tool / "Wexa_temp_1.bmp"));
}

// PNG, TGA and DDS files are converted ahead as the import reads them; a DDS that
// goes into the texture as it is (its format, size and every level) is not.
TEST_F(ConversionPrefetchTest, EveryPictureFormatIsConvertedAheadButADdsThatFillsTheTexture) {
  auto write = [&](const char* name, const Buffer& bytes) {
    const fs::path path = dir / name;
    WriteBytes(path, Bytes(bytes.data(), bytes.data() + bytes.size()));
    return path;
  };
  const Bytes converted = Converted(1);
  ConversionPrefetch prefetch(files, tool, 2, cancel);
  prefetch.Add({1, 1, write("a.png", EncodePng(Pixels(1), 8, 8)), kModeDxt5, 2, 8, 8});
  prefetch.Add({2, 1, write("a.tga", EncodeTga(Pixels(1), 8, 8)), kModeDxt5, 2, 8, 8});
  // A DXT5 file of the texture's size with its top level only: the second level
  // is made, from the file's top level decoded.
  const Bytes top(converted.begin(), converted.begin() + 64);
  Bytes topPixels(8 * 8 * 4);
  ASSERT_TRUE(DecodeTexture(topPixels, top, 8, 8, kModeDxt5));
  prefetch.Add({3, 1, write("one.dds", EncodeDds(DdsFormat::Dxt5, 8, 8, 1, top)), kModeDxt5, 2, 8, 8});
  prefetch.Add({4, 1, write("whole.dds", EncodeDds(DdsFormat::Dxt5, 8, 8, 2, converted)), kModeDxt5, 2, 8, 8});

  Bytes out(converted.size());
  EXPECT_TRUE(prefetch.Take(1, 1, out, Pixels(1), 8, 8, 1, kModeDxt5, cancel));
  EXPECT_EQ(out, converted);
  EXPECT_TRUE(prefetch.Take(2, 1, out, Pixels(1), 8, 8, 1, kModeDxt5, cancel));
  EXPECT_EQ(out, converted);
  EXPECT_TRUE(prefetch.Take(3, 1, out, topPixels, 8, 8, 1, kModeDxt5, cancel));
  EXPECT_FALSE(prefetch.Take(4, 1, out, Pixels(1), 8, 8, 1, kModeDxt5, cancel));
  EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(ConversionPrefetchTest, NothingIsAwaitedOnceCancelled) {
  cancel = true;
  ConversionPrefetch prefetch(files, tool, 1, cancel);
  prefetch.Add({1, 1, Put(1), kModeDxt5, 2});
  Bytes out(MipDataLength(8, 8, 2, kModeDxt5));
  EXPECT_FALSE(prefetch.Take(1, 1, out, Pixels(1), 8, 8, 1, kModeDxt5, cancel));
}

}  // namespace
}  // namespace qv::test
