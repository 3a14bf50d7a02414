// Builds TGA files byte by byte for the picture tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::test {

struct TgaSpec {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t type = 2;         // 2 uncompressed, 10 RLE
  std::uint8_t bits = 32;
  std::uint8_t descriptor = 8;   // alpha bits; 0x20 top down, 0x10 right to left
  std::uint8_t idLength = 0;     // id bytes (0xAB) before the pixels
};

// The 18-byte header, the id, then `body` as it is (pixels or RLE packets).
inline std::vector<std::uint8_t> MakeTga(const TgaSpec& s, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> b(18, 0);
  b[0] = s.idLength;
  b[2] = s.type;
  b[12] = std::uint8_t(s.width);
  b[13] = std::uint8_t(s.width >> 8);
  b[14] = std::uint8_t(s.height);
  b[15] = std::uint8_t(s.height >> 8);
  b[16] = s.bits;
  b[17] = s.descriptor;
  b.insert(b.end(), s.idLength, 0xAB);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

}  // namespace qv::test
