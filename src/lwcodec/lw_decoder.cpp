// The LW decoder, in two loops over one output buffer of exactly N bytes.
//
// The fast loop runs while the stream has 16 bytes ahead and the output 32 bytes
// of room past any token it takes: codes come from a 64-bit bit buffer refilled
// without branches (one unaligned load gives at least 56 bits, enough for any
// code with b <= 28), literals cost one table load, and matches are copied in
// 16- or 8-byte steps that may run up to 15 bytes past their end into that room.
// Anything unusual (a long code, a distance of 0 or before the start, a match
// that needs the room) sends the token to the careful loop, which reads the
// stream from any bit position with checked loads, copies exactly, and decides
// whether the stream is corrupt. So both loops refuse exactly the same streams.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lwcodec/lw_stream.h"

namespace qv {
namespace {

// Output bytes past a fast token's end that its copy may write on.
constexpr std::size_t kFastOutputRoom = 32;
// Stream bytes the fast loop keeps ahead: two refills of up to 7 bytes each, each
// loading 8.
constexpr std::size_t kFastStreamRoom = 16;
// Longest prefix (one-bits) the fast loop decodes: 2b <= 56 bits after a refill.
constexpr unsigned kFastPrefix = 27;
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

// Where a decode stands between tokens.
struct DecodeProgress {
  std::uint64_t position = 0;  // bit position in the stream
  std::uint64_t done = 0;      // bytes produced
  std::uint64_t mark = kLwProgressStep;  // `done` at which the next message is due
};

inline void CountProgress(DecodeProgress& p, void* window, std::uint32_t message) {
  if (p.done >= p.mark) {
    p.mark = p.done + kLwProgressStep;
    LwNotify(window, message);
  }
}

// Where the loader picks a function's build by processor (ELF systems), the fast
// loop also comes built for processors with LZCNT and BMI2: a leading-zero count
// of one cycle instead of four, and shifts without flags, on the token's chain.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QV_LW_FAST_BUILDS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QV_LW_FAST_BUILDS
#endif

// Tokens a fast run took.
struct TokenCounts {
  std::uint64_t tokens = 0;
  std::uint64_t literals = 0;
};

// Decodes tokens while the room rules above hold and the next message is not due;
// leaves `p` at the token it stopped before. kLiteralRuns: literals take a branch
// of their own with one code to decode, which is faster where nearly all tokens
// are literals (the branch is then always guessed right); otherwise literals and
// matches share one path without a branch between them.
template <bool kLiteralRuns>
QV_LW_FAST_BUILDS TokenCounts FastTokens(const std::uint8_t* table, const std::uint8_t* stream,
                                         std::uint64_t streamLength, std::uint8_t* output, std::uint64_t total,
                                         DecodeProgress& p) {
  TokenCounts counts;
  if (streamLength < kFastStreamRoom || total < kFastOutputRoom) return counts;
  const std::uint8_t* const inEnd = stream + (streamLength - kFastStreamRoom);
  std::uint8_t* const outEnd = output + (total - kFastOutputRoom);
  std::uint8_t* const stop = output + (p.mark < total - kFastOutputRoom ? p.mark : total - kFastOutputRoom);

  // Bits are kept at the top of `bits`, `count` of them valid (at most 63); the
  // bits below are the stream's next ones or zero, so a refill may OR the same
  // bits in again.
  const std::uint8_t* in = stream + (p.position >> 3);
  if (in >= inEnd) return counts;
  std::uint64_t bits = 0;
  unsigned count = 0;
  auto refill = [&] {
    bits |= LoadBig64(in) >> count;
    in += (63 - count) >> 3;
    count |= 56;
  };
  refill();
  bits <<= p.position & 7;
  count -= unsigned(p.position & 7);
  std::uint8_t* out = output + p.done;

  // The table again with 16 bytes of padding: a literal is copied as a match of
  // length 1 from its table entry, with the same 16-byte store.
  std::uint8_t literals[kLwTableSize + 16] = {};
  std::memcpy(literals, table, kLwTableSize);

  // Every token is decoded as if it were a match (both codes, from the bits after
  // one refill) and becomes a copy of `length` bytes from `from`: a literal is one
  // byte from `literals`, so that literals and matches take the same path and no
  // branch has to guess which comes next. A token left to the careful loop is left
  // whole: `in` and `count` are only moved once it is taken.
  while (out < stop && in < inEnd) {
    refill();
    // The low bit set keeps clz defined; it only caps the count far above the limit.
    const unsigned ones = unsigned(__builtin_clzll(~bits | 1));
    if (ones > kFastPrefix) {
      break;
    }
    const unsigned b = ones + 1;
    const std::uint64_t v = ((std::uint64_t(1) << b) - 2) + ((bits << b) >> (64 - b));
    ++counts.tokens;
    counts.literals += v < 256;
    if constexpr (kLiteralRuns) {
      if (v < 256) {
        bits <<= 2 * b;
        count -= 2 * b;
        *out++ = table[v];
        continue;
      }
    }
    const std::uint64_t rest = bits << (2 * b);
    const unsigned ones2 = unsigned(__builtin_clzll(~rest | 1));
    const unsigned b2 = (ones2 < kFastPrefix ? ones2 : kFastPrefix) + 1;
    const std::uint64_t w = ((std::uint64_t(1) << b2) - 2) + ((rest << b2) >> (64 - b2));
    // All ones for a match, zero for a literal: the choices below are masks, not
    // branches, since which comes next cannot be guessed.
    const std::uint64_t match = std::uint64_t(0) - std::uint64_t(v >= 256);
    const std::uint64_t distance = v - 256;  // beyond any limit for a literal
    const std::uint64_t length = 1 + (match & (w + 2));
    const unsigned used = 2 * b + unsigned(match & (2 * b2));
    // A distance of up to 8191 and a length of up to 512 take 44 bits, so one
    // refill serves every match the encoder writes; the rest goes the careful way.
    if (match & ((ones2 > kFastPrefix) | (used > count) | (distance - 1 >= std::uint64_t(out - output)) |
                 (length > std::uint64_t(outEnd - out)))) {
      break;
    }
    bits <<= used;
    count -= used;
    const std::uintptr_t literal = std::uintptr_t(literals + (v & 0xFF));
    const std::uintptr_t earlier = std::uintptr_t(out) - std::uintptr_t(distance);
    const auto pick = std::uintptr_t(match);  // all ones or zero at the pointer's width
    const auto* from = reinterpret_cast<const std::uint8_t*>(literal ^ (pick & (literal ^ earlier)));
    std::uint8_t* to = out;
    out += length;
    if (distance < 8) [[unlikely]] {
      if (distance == 1) {
        const std::uint64_t run = 0x0101010101010101ull * from[0];
        do {
          std::memcpy(to, &run, 8);
          to += 8;
        } while (to < out);
      } else {
        // The first 8 bytes in two 4-byte steps, the second read from where the
        // run repeats; `from` then moves to the same phase of the run 8 or more
        // bytes back, so the rest goes in 8-byte steps of already written bytes.
        static constexpr std::uint8_t kAdvance[8] = {0, 0, 2, 1, 0, 4, 4, 4};
        static constexpr std::int8_t kBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = from[3];
        from += kAdvance[distance];
        std::memcpy(to + 4, from, 4);
        from -= kBack[distance];
        for (to += 8; to < out; to += 8, from += 8) std::memcpy(to, from, 8);
      }
      continue;
    }
    // Two 8-byte steps, each read after the one before is written, are right for
    // any distance from 8; they cover the 16 bytes most tokens need.
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    if (length > 16) [[unlikely]] {
      to += 16;
      from += 16;
      if (distance >= 16) {
        for (; to < out; to += 16, from += 16) std::memcpy(to, from, 16);
      } else {
        for (; to < out; to += 8, from += 8) std::memcpy(to, from, 8);
      }
    }
  }
  // A token the loop stopped at was not taken: its bits are still unread.
  p.position = std::uint64_t(in - stream) * 8 - count;
  p.done = std::uint64_t(out - output);
  return counts;
}

// Decodes tokens to the end with every check; false for a corrupt stream.
bool CarefulTokens(const std::uint8_t* table, const BitSource& bits, std::uint8_t* output,
                   std::uint64_t total, DecodeProgress& p, void* window, std::uint32_t message) {
  const std::uint64_t bitLimit = bits.bitLength();
  while (p.done < total) {
    std::uint64_t position = p.position;
    std::uint64_t v;
    if (!ReadCode(bits, &position, &v)) return false;
    std::uint64_t produced;
    if (v < 256) {
      output[p.done] = table[v];
      produced = 1;
    } else {
      const std::uint64_t distance = v - 256;
      std::uint64_t w;
      if (!ReadCode(bits, &position, &w) || distance == 0 || distance > p.done || w + 3 > total - p.done)
        return false;
      produced = w + 3;
      std::uint8_t* to = output + p.done;
      const std::uint8_t* from = to - distance;
      if (distance >= produced) {
        std::memcpy(to, from, std::size_t(produced));
      } else {
        for (std::uint64_t i = 0; i < produced; ++i) to[i] = from[i];
      }
    }
    if (position > bitLimit) return false;  // the token took bits the stream does not have
    p.position = position;
    p.done += produced;
    CountProgress(p, window, message);
  }
  return true;
}

}  // namespace

bool LwDecodeInto(const std::uint8_t* table, const std::uint8_t* stream, std::uint64_t streamLength,
                  std::uint8_t* output, std::uint64_t total, void* window, std::uint32_t message) {
  DecodeProgress p;
  bool literalRuns = false;
  // The fast loop stops when a message is due, at its room limits and at tokens
  // it leaves to the careful loop; it is started again as long as it gets on.
  for (;;) {
    const std::uint64_t before = p.done;
    const TokenCounts counts = literalRuns ? FastTokens<true>(table, stream, streamLength, output, total, p)
                                           : FastTokens<false>(table, stream, streamLength, output, total, p);
    // The last stretch (up to 8192 bytes) tells which way the next one goes.
    literalRuns = counts.literals * 5 > counts.tokens * 4;
    CountProgress(p, window, message);
    if (p.done == before) break;
  }
  const BitSource bits(stream, streamLength);
  if (!CarefulTokens(table, bits, output, total, p, window, message)) return false;
  LwNotify(window, message);
  return true;
}

std::uint32_t LwDecode(const std::uint8_t* container, std::uint32_t length, void** out,
                       std::uint32_t* outLength, void* window, std::uint32_t message) {
  if (!container || !out || !outLength || length == 0 || length < 4) return LW_BAD_ARGUMENT;
  if (LwLoad32(container) != kLwMagic) return LW_NOT_CONTAINER;
  if (length < kLwHeaderSize) return LW_BAD_ARGUMENT;
  const std::uint64_t total = LwLoad32(container + 4);
  const std::uint64_t streamLength = LwLoad32(container + 8);
  if (streamLength + kLwStreamOffset != length) return LW_BAD_ARGUMENT;

  auto* output = static_cast<std::uint8_t*>(std::malloc(total ? std::size_t(total) : 1));
  if (!output) return LW_NO_MEMORY;
  if (!LwDecodeInto(container + kLwHeaderSize, container + kLwStreamOffset, streamLength, output, total,
                    window, message)) {
    std::free(output);
    return LW_NOT_CONTAINER;
  }
  *out = output;
  *outLength = std::uint32_t(total);
  return LW_OK;
}

}  // namespace qv
