// The demo folder's sounds: a few short effects and two music loops, synthesised
// and encoded to Ogg Vorbis once per run, then shared by every block that holds a
// sound (encoding one stream per block would cost minutes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::demo {

inline constexpr int kEffectCount = 8;

struct SoundBank {
  std::vector<std::vector<std::uint8_t>> effects;  // kEffectCount Ogg streams
  std::vector<std::uint8_t> titleMusic;            // looping music of block 34
  std::vector<std::uint8_t> fieldMusic;            // looping music of block 35
  bool ok = false;                                 // every stream was encoded
};

// Names of the effects, for the loose G1L files ("se_blip" …).
const char* EffectName(int index);

// Synthesises and encodes the bank, one stream per thread (up to `threads`). The
// same seed gives the same bytes. ok is false when the encoder refused a stream.
SoundBank MakeSoundBank(std::uint64_t seed, unsigned threads);

// Ogg Vorbis bytes of `channels` interleaved float channels (−1 … 1) at `rate`,
// with the stream serial number `serial`. Empty when the encoder refuses.
std::vector<std::uint8_t> EncodeOgg(const std::vector<float>& interleaved, int channels, long rate,
                                    float quality, int serial, const std::string& title);

}  // namespace qv::demo
