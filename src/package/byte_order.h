// Loads and stores of fixed-width integers at unaligned addresses.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qv {

inline std::uint32_t LoadLE32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline std::uint64_t LoadLE64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint16_t LoadLE16(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return std::uint16_t(b[0] | (b[1] << 8));
}

inline void StoreLE32(void* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline void StoreLE64(void* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

inline void StoreLE16(void* p, std::uint16_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  b[0] = std::uint8_t(v);
  b[1] = std::uint8_t(v >> 8);
}

// The package byte order: the index records, the "zp1" header and the package-order
// fields of block contents are big-endian when the package is. The same swap
// serves reading and writing.
inline std::uint32_t PackageOrder32(bool packageBigEndian, std::uint32_t v) {
  return packageBigEndian ? __builtin_bswap32(v) : v;
}

inline std::uint64_t PackageOrder64(bool packageBigEndian, std::uint64_t v) {
  return packageBigEndian ? __builtin_bswap64(v) : v;
}

// `v` rounded up to a multiple of `to` (> 0): block and slack sizes in data files.
inline constexpr std::uint64_t RoundUp(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }

}  // namespace qv
