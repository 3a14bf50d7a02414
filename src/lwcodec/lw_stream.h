// Facts of the LW stream shared by the decoder and the encoder.
//
// Integer code of v >= 0: b = floor(log2(v + 2)); b - 1 one-bits, a zero-bit,
// then v - (2^b - 2) in b bits, most significant first; 2b bits in all. Bits are
// taken from each byte most significant first. A token is a literal (v < 256,
// the rank of the byte in the literal table) or a match (v >= 256, distance
// v - 256, then a second code w for the length w + 3).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lwcodec/brelcodec.h"

namespace qv {

inline constexpr std::uint32_t kLwMagic = 0x1A43574C;
inline constexpr std::uint32_t kLwHeaderSize = 12;
inline constexpr std::uint32_t kLwTableSize = 256;
inline constexpr std::uint32_t kLwStreamOffset = kLwHeaderSize + kLwTableSize;  // 268
inline constexpr std::uint32_t kLwProgressStep = 8192;

inline std::uint32_t LwLoad32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

inline void LwStore32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

inline void LwNotify(void* window, std::uint32_t message) {
  if (!window) return;
  auto* w = static_cast<LW_Window*>(window);
  if (w->send) w->send(window, message);
}

// b of the integer code of v (the code is 2b bits long).
inline unsigned LwCodeWidth(std::uint64_t v) { return 63u - unsigned(__builtin_clzll(v + 2)); }

// Decodes the stream of `streamLength` bytes with the literal table `table` into
// exactly `total` bytes at `output`, sending progress as LW_MemoryDecode does;
// false for a corrupt stream (the output then holds partial bytes). Reads only
// the stream's bytes and writes only the output's.
bool LwDecodeInto(const std::uint8_t* table, const std::uint8_t* stream, std::uint64_t streamLength,
                  std::uint8_t* output, std::uint64_t total, void* window, std::uint32_t message);

std::uint32_t LwDecode(const std::uint8_t* container, std::uint32_t length, void** out,
                     std::uint32_t* outLength, void* window, std::uint32_t message);

std::uint32_t LwEncode(const std::uint8_t* data, std::uint32_t length, void** out,
                       std::uint32_t* outLength, void* window, std::uint32_t message);

// The stream length the encoder would write with no limit.
std::uint32_t LwMeasureEncoded(const std::uint8_t* data, std::uint32_t length,
                             std::uint64_t* streamLength);

}  // namespace qv
