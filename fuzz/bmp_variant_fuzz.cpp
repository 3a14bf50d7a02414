// Fuzz target of the BMP kinds read through stb_image (palette, RLE8/RLE4 expanded
// here, 16-bit, bit fields, OS/2 headers): any bytes as such a BMP file (see
// picture_fuzz_checks.h; no round trip, the tool writes no such files).
#include "picture/bmp_variants.h"
#include "picture_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const qv::PictureRead read = qv::DecodeBmpVariant({data, size});
  qv::fuzz::CheckPictureRead(
      read, [](std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) { return qv::Buffer(); },
      qv::DecodeBmpVariant);
  return 0;
}
