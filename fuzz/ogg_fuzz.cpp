// Fuzz target for sound decoding: DecodeOggToWav on any file, through the
// run-time bound libvorbisfile as the tool plays a sound. The input is the file.
//
// Checked besides the sanitizers: a WAV image handed out has a header that states
// its own length, whole 16-bit sample frames, and the decoder's channels and rate.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "platform/files.h"
#include "sound/sound_preview.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

const VorbisBinding& Vorbis() {
  static QuietUi ui;
  static Store store(ui, DefaultFileSystem(), ScratchFolder("ogg"));
  static VorbisBinding vorbis;
  static const bool bound = [] {
    BindVorbisLibrary(store, vorbis);
    if (!vorbis.bound()) Broken("libvorbisfile.so.3 cannot be loaded");
    return true;
  }();
  (void)bound;
  return vorbis;
}

}  // namespace

// libvorbisfile 1.3.7 loses the serial number list of a chained stream whose
// later headers fail to parse (8 bytes per such file, inside ov_open_callbacks);
// not ours to fix, and no leak of the tool's own shows behind it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Vorbis();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (4u << 20)) return 0;
  const auto path = ScratchFolder("ogg") / "sound.ogg";
  WriteFile(path, data, size);
  const auto narrow = ToNarrowPath(path);
  Expect(narrow.has_value(), "a short path refused");
  const auto wav = DecodeOggToWav(Vorbis(), *narrow);
  if (!wav) return 0;
  const std::vector<std::uint8_t>& w = *wav;
  Expect(w.size() >= kWavHeaderSize, "a WAV image without its header");
  Expect(std::memcmp(w.data(), "RIFF", 4) == 0 && std::memcmp(w.data() + 8, "WAVEfmt ", 8) == 0 &&
             std::memcmp(w.data() + 36, "data", 4) == 0,
         "a WAV header without its tags");
  const std::uint32_t dataLength = LoadLE32(w.data() + 40);
  const std::uint16_t channels = LoadLE16(w.data() + 22);
  Expect(dataLength == w.size() - kWavHeaderSize && LoadLE32(w.data() + 4) == dataLength + 36,
         "WAV lengths that disagree with the image");
  Expect(channels >= 1 && LoadLE16(w.data() + 32) == channels * 2 && dataLength % (channels * 2u) == 0,
         "samples that are not whole frames");
  Expect(LoadLE32(w.data() + 24) >= 1, "a WAV image without a rate");
  return 0;
}
