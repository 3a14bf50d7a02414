// The LW decoder. Codes are read from a 64-bit window: the number of leading
// one-bits gives b, and for b up to 28 prefix and value (2b bits) come out of one
// load, so a literal costs one load and a match two.
#include <cstdlib>
#include <cstring>

#include "lwcodec/lw_stream.h"

namespace qv {
namespace {

// Bytes past the end of the output that the match copier may scribble on.
constexpr std::size_t kCopySlack = 32;
// No valid code has b > 32: distances and lengths stay below 2^32.
constexpr unsigned kLongestPrefix = 31;

inline std::uint64_t LoadBig64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Bits of the stream from any bit position, zero past its end. The last bytes are
// kept in a zero-padded copy so that every load is eight whole bytes.
class BitSource {
 public:
  BitSource(const std::uint8_t* stream, std::uint64_t length) : stream_(stream), length_(length) {
    tailStart_ = length > 8 ? length - 8 : 0;
    std::memcpy(tail_, stream + tailStart_, std::size_t(length - tailStart_));
  }

  // At least 57 valid bits, the bit at `position` on top.
  std::uint64_t Peek(std::uint64_t position) const {
    const std::uint64_t byte = position >> 3;
    std::uint64_t v;
    if (byte + 8 <= length_) [[likely]]
      v = LoadBig64(stream_ + byte);
    else if (byte - tailStart_ < sizeof tail_ - 8)
      v = LoadBig64(tail_ + (byte - tailStart_));
    else
      v = 0;
    return v << (position & 7);
  }

  std::uint64_t bitLength() const { return length_ * 8; }

 private:
  const std::uint8_t* stream_;
  std::uint64_t length_;
  std::uint64_t tailStart_;
  std::uint8_t tail_[64] = {};
};

// Reads one integer code at *position; false when its prefix is too long to be valid.
inline bool ReadCode(const BitSource& bits, std::uint64_t* position, std::uint64_t* value) {
  std::uint64_t window = bits.Peek(*position);
  const std::uint64_t inverted = ~window;
  const unsigned ones = inverted ? unsigned(__builtin_clzll(inverted)) : 64;
  if (ones < 28) [[likely]] {
    const unsigned b = ones + 1;
    *value = ((std::uint64_t(1) << b) - 2) + ((window << b) >> (64 - b));
    *position += 2 * b;
    return true;
  }
  if (ones > kLongestPrefix) return false;
  const unsigned b = ones + 1;
  *position += b;
  window = bits.Peek(*position);
  *value = ((std::uint64_t(1) << b) - 2) + (window >> (64 - b));
  *position += b;
  return true;
}

// Copies `length` bytes from `distance` back, in order, so that overlapping runs
// repeat; may write up to kCopySlack - 1 bytes past the end of the copy.
inline void CopyMatch(std::uint8_t* to, std::uint64_t distance, std::uint64_t length) {
  const std::uint8_t* from = to - distance;
  if (distance >= 16) {
    for (std::uint64_t i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
  } else if (distance == 1) {
    std::memset(to, from[0], std::size_t(length));
  } else if (distance >= 8) {
    for (std::uint64_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
  } else {
    for (std::uint64_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

}  // namespace

std::uint32_t LwDecode(const std::uint8_t* container, std::uint32_t length, void** out,
                       std::uint32_t* outLength, void* window, std::uint32_t message) {
  if (!container || !out || !outLength || length == 0 || length < 4) return LW_BAD_ARGUMENT;
  if (LwLoad32(container) != kLwMagic) return LW_NOT_CONTAINER;
  if (length < kLwHeaderSize) return LW_BAD_ARGUMENT;
  const std::uint64_t total = LwLoad32(container + 4);
  const std::uint64_t streamLength = LwLoad32(container + 8);
  if (streamLength + kLwStreamOffset != length) return LW_BAD_ARGUMENT;

  auto* output = static_cast<std::uint8_t*>(std::malloc(std::size_t(total) + kCopySlack));
  if (!output) return LW_NO_MEMORY;

  const std::uint8_t* table = container + kLwHeaderSize;
  const BitSource bits(container + kLwStreamOffset, streamLength);
  const std::uint64_t bitLimit = bits.bitLength();
  std::uint64_t position = 0;
  std::uint64_t done = 0;
  std::uint64_t sinceProgress = 0;
  bool corrupt = false;

  while (done < total) {
    std::uint64_t v;
    if (!ReadCode(bits, &position, &v)) {
      corrupt = true;
      break;
    }
    std::uint64_t produced;
    if (v < 256) {
      output[done] = table[v];
      produced = 1;
    } else {
      const std::uint64_t distance = v - 256;
      std::uint64_t w;
      if (!ReadCode(bits, &position, &w) || distance == 0 || distance > done ||
          w + 3 > total - done) {
        corrupt = true;
        break;
      }
      produced = w + 3;
      CopyMatch(output + done, distance, produced);
    }
    if (position > bitLimit) {  // the token took bits the stream does not have
      corrupt = true;
      break;
    }
    done += produced;
    sinceProgress += produced;
    if (sinceProgress >= kLwProgressStep) {
      sinceProgress = 0;
      LwNotify(window, message);
    }
  }
  if (corrupt) {
    std::free(output);
    return LW_NOT_CONTAINER;
  }
  LwNotify(window, message);
  *out = output;
  *outLength = std::uint32_t(total);
  return LW_OK;
}

}  // namespace qv
