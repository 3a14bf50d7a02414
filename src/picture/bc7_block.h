#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Bytes of one BC7 block, which holds a 4 × 4 square of pixels.
inline constexpr std::size_t kBc7BlockBytes = 16;

// Decodes one BC7 block into its 16 pixels, row by row, 4 bytes each in B, G, R, A
// order (the order the other DDS kinds are decoded to). Every bit pattern is a
// valid block: a reserved mode (first byte 0) gives transparent black, so there is
// no status. sRGB blocks decode alike: the stored values are kept, not converted.
// Safety: reads exactly kBc7BlockBytes from `block` and writes exactly 64 bytes to
// `bgra`; the caller owns both. No allocation, no other state; thread-safe.
void DecodeBc7Block(const std::uint8_t* block, std::uint8_t* bgra);

}  // namespace qv
