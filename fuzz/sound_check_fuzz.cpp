// Fuzz target of the check a sound import makes before storing a sound: any bytes
// as an .ogg file. Checked besides the sanitizers: a refusal says what the file
// is, and a file taken is Ogg.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "sound/vorbis_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const qv::OggCheck check = qv::CheckOggVorbis({data, size});
  qv::fuzz::Expect(check.ok ? size >= 4 && std::memcmp(data, "OggS", 4) == 0 : check.damaged || !check.what.empty(),
                   "a check without its finding");
  return 0;
}

// libvorbisfile 1.3.7 leaks 8 bytes inside ov_open_callbacks for some broken
// chained streams (as in ogg_fuzz); leaks in that library only are not findings.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }
