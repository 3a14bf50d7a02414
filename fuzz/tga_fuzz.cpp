// Fuzz target of the TGA reader: any bytes as a TGA file (see picture_fuzz_checks.h).
#include "picture/tga_file.h"
#include "picture_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const qv::PictureRead read = qv::DecodeTga({data, size});
  qv::fuzz::CheckPictureRead(read, qv::EncodeTga, qv::DecodeTga);
  return 0;
}
