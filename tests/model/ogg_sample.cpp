/*
 * Builds the one-channel, 8000-rate, 4000-frame stream once, then returns copies.
 */
#include "ogg_sample.h"

#include "vorbis_writer.h"

namespace qv::test {

std::vector<std::uint8_t> SampleOgg() {
  static const std::vector<std::uint8_t> ogg = EncodeVorbis(VorbisStreamSpec(1, 8000, 4000));
  return ogg;
}

}  // namespace qv::test
