// Fuzz target for texture leaves: TextureLayout::Read, DecodeFrameTexture and the
// DXT decoder itself. The first byte: bit 0 a big-endian package, bit 1 decode
// the rest with DecodeTexture directly (then two bytes give width and height,
// 0 … 63 each, and one the mode) instead of as a texture leaf. Inputs lie in
// buffers of exactly their size.
//
// Checked besides the sanitizers: a layout never claims a header longer than the
// bytes; a leaf decodes only when it holds its stored size, then to 4·w·h bytes;
// decoding never changes the leaf (its lower mipmap levels stay); the
// DXT decoder refuses exactly the sources shorter than the texture's data and
// writes every output byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "block/block_tree.h"
#include "fuzz_support.h"
#include "package/store.h"
#include "picture/texture.h"
#include "platform/files.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

void DecodeLeaf(bool big, const std::uint8_t* data, std::size_t size) {
  QuietUi ui;
  Store store(ui, DefaultFileSystem(), ScratchFolder("texture"));
  store.packageBigEndian = big;

  BlockNode leaf;
  leaf.kind = KindTexture;
  leaf.bytes = Buffer::TryAllocate(size);
  if (size) std::memcpy(leaf.bytes.data(), data, size);
  leaf.length = leaf.storedLength = std::uint32_t(size);

  const auto layout = TextureLayout::Read(leaf.content(), big);
  if (layout) {
    Expect(layout->headerLength == 8 || layout->headerLength == 20, "a header of another length");
    Expect(layout->headerLength <= size && layout->storedSize >= layout->headerLength,
           "a layout beyond the bytes");
    Expect(layout->width >= 1 && layout->width <= 32768 && layout->height >= 1 && layout->height <= 32768,
           "a size the size byte cannot state");
  }
  DecodedTexture t = DecodeFrameTexture(store, leaf);
  switch (t.status) {
    case DecodeStatus::Ok:
      Expect(layout && size >= layout->storedSize, "a short leaf decoded");
      Expect(t.pixels.size() == 4ull * layout->width * layout->height, "pixels of the wrong size");
      Expect(leaf.length == size, "decoding changed the leaf's length");
      break;
    case DecodeStatus::NotATexture:
      Expect(!layout && leaf.length == size, "a texture header refused, or the leaf changed");
      break;
    case DecodeStatus::Truncated:
      Expect(layout && size < layout->storedSize && leaf.length == size, "a whole leaf refused, or the leaf changed");
      break;
    case DecodeStatus::NoMemory:
      break;
  }
  Expect(std::memcmp(leaf.bytes.data(), data, size) == 0 || size == 0, "the leaf's bytes were changed");
}

void DecodeDirect(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const std::uint32_t width = data[0] & 63, height = data[1] & 63;
  const int modes[] = {kModeUncompressed, kModeDxt1Alpha, kModeDxt1Opaque, kModeDxt5};
  const int mode = modes[data[2] & 3];
  const std::vector<std::uint8_t> source(data + 3, data + size);
  // A marker byte in every output byte shows the ones that were not written.
  std::vector<std::uint8_t> out(4ull * width * height, 0xA5);
  std::vector<std::uint8_t> fresh(out.size(), 0x5A);
  const bool ok = DecodeTexture(out, source, width, height, mode);
  const bool okAgain = DecodeTexture(fresh, source, width, height, mode);
  const bool expected = mode != kModeUncompressed && source.size() >= TextureDataSize(width, height, mode);
  Expect(ok == expected && okAgain == ok, "the decoder's answer disagrees with the data size");
  if (ok) Expect(out == fresh, "an output byte was left unwritten");
  // Too small an output is refused without a write.
  if (!out.empty()) {
    std::vector<std::uint8_t> small(out.size() - 1, 0x33);
    Expect(!DecodeTexture(small, source, width, height, mode), "a short output accepted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  const std::uint8_t flags = data[0];
  if (flags & 2)
    DecodeDirect(data + 1, size - 1);
  else
    DecodeLeaf(flags & 1, data + 1, size - 1);
  return 0;
}
