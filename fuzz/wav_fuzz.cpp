// Fuzz target of the WAV reader: any bytes as a WAV file. Checked besides the
// sanitizers: a sound read has a supported shape and exactly frames·channels finite
// samples, within what the file can hold; a short sound is encoded to Ogg Vorbis,
// which decodes back to as many frames at the same rate and channels.
#include <cmath>

#include "fuzz_support.h"
#include "sound/vorbis_codec.h"
#include "sound/wav_file.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const WavRead read = ReadWav({data, size});
  if (!read.ok) return 0;
  const PcmSound& s = read.sound;
  fuzz::Expect(s.channels >= 1 && s.channels <= 8 && s.rate >= 1000 && s.rate <= 192000, "an unsupported shape");
  fuzz::Expect(s.frames >= 1 && s.samples.size() == s.frames * s.channels, "samples of the wrong count");
  fuzz::Expect(s.frames * s.channels <= size, "more samples than the file holds");
  for (float x : s.samples) fuzz::Expect(std::isfinite(x), "a sample that is not finite");
  if (s.frames * s.channels > 8192) return 0;
  const Buffer ogg = EncodeVorbis(s);
  if (!ogg) return 0;  // a rate the encoder has no mode for
  const Buffer wav = DecodeVorbisToWav(ogg.span());
  fuzz::Expect(static_cast<bool>(wav), "an encoded sound does not decode");
  const WavRead back = ReadWav(wav.span());
  fuzz::Expect(back.ok && back.sound.rate == s.rate && back.sound.channels == s.channels &&
                   back.sound.frames == s.frames,
               "an encoded sound decodes to another shape");
  return 0;
}
