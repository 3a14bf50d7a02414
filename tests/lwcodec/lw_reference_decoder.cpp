// One bit at a time, one byte of a match at a time, every limit checked where
// it is reached; nothing shared with the library.
#include "lw_reference_decoder.h"

namespace qv::test {
namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

class BitReader {
 public:
  BitReader(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}

  // False past the last byte.
  bool Bit(unsigned* bit) {
    if (at_ / 8 >= length_) return false;
    *bit = (bytes_[at_ / 8] >> (7 - at_ % 8)) & 1;
    ++at_;
    return true;
  }

  // One-bits up to a zero-bit (b counts them with the zero), then b bits; the
  // value is the prefix read as a number plus the b bits. Codes wider than 32 bits
  // on each side cannot name a distance or length of a 32-bit output.
  bool Code(std::uint64_t* value) {
    std::uint64_t prefix = 0;
    unsigned b = 0;
    for (;;) {
      unsigned bit;
      if (!Bit(&bit)) return false;
      prefix = prefix * 2 + bit;
      ++b;
      if (bit == 0) break;
      if (b >= 32) return false;
    }
    std::uint64_t rest = 0;
    for (unsigned i = 0; i < b; ++i) {
      unsigned bit;
      if (!Bit(&bit)) return false;
      rest = rest * 2 + bit;
    }
    *value = prefix + rest;
    return true;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t length_;
  std::size_t at_ = 0;
};

}  // namespace

ReferenceDecoded ReferenceDecode(const std::uint8_t* container, std::size_t length) {
  ReferenceDecoded r;
  if (!container || length < 4) {
    r.status = 6;
    return r;
  }
  if (Le32(container) != 0x1A43574Cu) {
    r.status = 3;
    return r;
  }
  if (length < 12 || std::uint64_t(Le32(container + 8)) + 268 != length) {
    r.status = 6;
    return r;
  }
  const std::uint32_t n = Le32(container + 4);
  const std::uint8_t* table = container + 12;
  BitReader bits(container + 268, length - 268);
  std::vector<std::uint8_t> out;
  std::uint64_t sinceMessage = 0;
  while (out.size() < n) {
    std::uint64_t v;
    if (!bits.Code(&v)) {
      r.status = 3;
      return r;
    }
    std::uint64_t produced = 1;
    if (v < 256) {
      out.push_back(table[v]);
    } else {
      std::uint64_t w;
      const std::uint64_t distance = v - 256;
      if (!bits.Code(&w) || distance == 0 || distance > out.size() || w + 3 > n - out.size()) {
        r.status = 3;
        return r;
      }
      produced = w + 3;
      for (std::uint64_t i = 0; i < produced; ++i) out.push_back(out[out.size() - distance]);
    }
    sinceMessage += produced;
    if (sinceMessage >= 8192) {
      sinceMessage = 0;
      ++r.messages;
    }
  }
  ++r.messages;
  r.bytes = std::move(out);
  return r;
}

}  // namespace qv::test
