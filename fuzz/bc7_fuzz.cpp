// Fuzz target of the BC7 block decoder and of BC7 DDS files. The first two bytes
// give the picture's size (1 to 16 each way) and whether it is the sRGB kind; the
// rest are its blocks, under a DX10 header. Besides the picture checks: a file
// holding all its blocks is read, one short of them is damage; each block decodes
// within its 64 bytes, alike twice; a reserved block is transparent black and the
// modes without alpha (0 to 3) are opaque.
#include <cstring>

#include "package/byte_order.h"
#include "picture/bc7_block.h"
#include "picture/dds_file.h"
#include "picture_fuzz_checks.h"

using namespace qv;

namespace {

Buffer EncodeBgra(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h) {
  return EncodeDds(DdsFormat::Bgra32, w, h, 1, pixels);
}

void CheckBlock(const std::uint8_t* block) {
  std::uint8_t out[72], again[72];
  std::memset(out, 0xCD, sizeof out);
  std::memset(again, 0xCD, sizeof again);
  DecodeBc7Block(block, out);
  DecodeBc7Block(block, again);
  fuzz::Expect(std::memcmp(out, again, sizeof out) == 0, "a block decodes otherwise the second time");
  for (int i = 64; i < 72; ++i) fuzz::Expect(out[i] == 0xCD, "a block wrote past its 64 bytes");
  if (block[0] == 0) {
    for (int i = 0; i < 64; ++i) fuzz::Expect(out[i] == 0, "a reserved block that is not transparent black");
  } else if (block[0] & 0x0F) {  // modes 0 to 3
    for (int i = 0; i < 16; ++i) fuzz::Expect(out[4 * i + 3] == 255, "a mode without alpha not opaque");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return 0;
  const std::uint32_t w = (data[0] & 15) + 1, h = (data[1] & 15) + 1;
  const bool srgb = data[0] & 0x80;
  const std::span<const std::uint8_t> blocks(data + 2, size - 2);
  for (std::size_t at = 0; at + kBc7BlockBytes <= blocks.size(); at += kBc7BlockBytes) CheckBlock(blocks.data() + at);

  std::vector<std::uint8_t> file(148, 0);
  std::memcpy(file.data(), "DDS ", 4);
  StoreLE32(file.data() + 4, 124);
  StoreLE32(file.data() + 8, 0x1007);  // caps, height, width, pixel format
  StoreLE32(file.data() + 12, h);
  StoreLE32(file.data() + 16, w);
  StoreLE32(file.data() + 76, 32);
  StoreLE32(file.data() + 80, 4);  // a four-character code
  std::memcpy(file.data() + 84, "DX10", 4);
  StoreLE32(file.data() + 108, 0x1000);
  StoreLE32(file.data() + 128, srgb ? 99 : 98);
  StoreLE32(file.data() + 132, 3);  // two-dimensional
  StoreLE32(file.data() + 140, 1);
  file.insert(file.end(), blocks.begin(), blocks.end());
  const PictureRead read = DecodeDds(file);
  const std::uint64_t needed = DdsLevelSize(DdsFormat::Bc7, w, h);
  fuzz::Expect((read.problem == PictureProblem::None) == (blocks.size() >= needed),
               "a BC7 file read although cut short, or refused although whole");
  if (read.problem == PictureProblem::None)
    fuzz::Expect(read.picture.width == w && read.picture.height == h, "a BC7 file of another size");
  fuzz::CheckPictureRead(read, EncodeBgra, DecodeDds);
  return 0;
}
