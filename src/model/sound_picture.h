// The built-in picture of a sound frame.
#pragma once

#include <cstdint>

#include "platform/buffer.h"

namespace qv {

// 480 × 270 pixels, BGRA, top-down (518,400 bytes): a speaker with its sound
// waves and a waveform on a dark ground. An empty buffer without memory.
inline constexpr std::uint32_t kSoundPictureWidth = 480;
inline constexpr std::uint32_t kSoundPictureHeight = 270;
Buffer MakeSoundPicture();

}  // namespace qv
