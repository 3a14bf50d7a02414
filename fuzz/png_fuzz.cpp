// Fuzz target of the PNG reader: any bytes as a PNG file (see picture_fuzz_checks.h).
#include "picture/png_file.h"
#include "picture_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const qv::PictureRead read = qv::DecodePng({data, size});
  qv::fuzz::CheckPictureRead(read, qv::EncodePng, qv::DecodePng);
  return 0;
}
