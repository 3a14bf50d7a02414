// A short real Ogg Vorbis stream (made with libvorbisenc) for the sound frames.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::test {

std::vector<std::uint8_t> SampleOgg();

}  // namespace qv::test
