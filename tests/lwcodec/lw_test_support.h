// Helpers for the codec tests: calls that hand back vectors, a plain bit-by-bit
// reader and writer of the stream format (independent of the library's own), and
// deterministic sample content.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "lwcodec/brelcodec.h"

namespace qv::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Status of a codec call with its output; `bytes` stays empty unless the status is LW_OK.
struct Coded {
  std::uint32_t status = 0;
  Bytes bytes;
};

// Runs the library encoder with message 7, copies its buffer into a vector and releases the buffer
// with LW_Free, so the caller owns only the copy.
inline Coded Encode(const Bytes& data, void* window = nullptr) {
  Coded c;
  void* out = nullptr;
  std::uint32_t length = 0;
  c.status = LW_MemoryEncode(data.data(), std::uint32_t(data.size()), &out, &length, window, 7);
  if (c.status == LW_OK) {
    const auto* p = static_cast<const std::uint8_t*>(out);
    c.bytes.assign(p, p + length);
    LW_Free(out);
  }
  return c;
}

// Same path as Encode, through LW_MemoryDecode.
inline Coded Decode(const Bytes& container, void* window = nullptr) {
  Coded c;
  void* out = nullptr;
  std::uint32_t length = 0;
  c.status = LW_MemoryDecode(container.data(), std::uint32_t(container.size()), &out, &length, window, 7);
  if (c.status == LW_OK) {
    const auto* p = static_cast<const std::uint8_t*>(out);
    c.bytes.assign(p, p + length);
    LW_Free(out);
  }
  return c;
}

// A token of the stream: a literal rank, or a match.
struct Token {
  // For a literal, rankOrDistance holds the rank and length is 1; for a match it holds the
  // distance and length the byte count, so summing lengths gives the bytes produced.
  bool match = false;
  std::uint64_t rankOrDistance = 0;
  std::uint64_t length = 0;
  bool operator==(const Token&) const = default;
};
inline Token Literal(std::uint64_t rank) { return {false, rank, 1}; }
inline Token Match(std::uint64_t distance, std::uint64_t length) { return {true, distance, length}; }

// Lets gtest print tokens in failure messages.
inline void PrintTo(const Token& t, std::ostream* os) {
  if (t.match)
    *os << "match(" << t.rankOrDistance << "," << t.length << ")";
  else
    *os << "literal(" << t.rankOrDistance << ")";
}

class BitWriter {
 public:
  // Appends the low `count` bits of v, most significant first, filling each byte from its top bit
  // and starting a fresh zero byte whenever the last one is full.
  void Bits(std::uint64_t v, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (used_ == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= std::uint8_t(0x80 >> used_);
      used_ = (used_ + 1) % 8;
    }
  }
  // Writes v as b-1 ones and a zero (the value 2^b-2 in b bits) followed by v-(2^b-2) in b bits,
  // with b the smallest width where v < 2^(b+1)-2; e.g. 0 gives 00, 2 gives 1000, 6 gives 110000.
  void Code(std::uint64_t v) {
    unsigned b = 1;
    while ((std::uint64_t(1) << (b + 1)) - 2 <= v) ++b;
    Bits((std::uint64_t(1) << b) - 2, b);
    Bits(v - ((std::uint64_t(1) << b) - 2), b);
  }
  // A match starts with one code of 256 plus its distance, so it never collides with literal ranks
  // 0..255, then one code of its length less 3.
  void Put(const Token& t) {
    if (t.match) {
      Code(256 + t.rankOrDistance);
      Code(t.length - 3);
    } else {
      Code(t.rankOrDistance);
    }
  }
  Bytes bytes;

 private:
  unsigned used_ = 0;
};

// The tokens of a container's stream that produce its N bytes.
inline std::vector<Token> ReadTokens(const Bytes& container) {
  std::vector<Token> tokens;
  std::uint32_t n, p;
  // N is read at offset 4 and the stream's byte size at offset 8, in host byte order; the bit
  // stream starts at byte 268, after the 12 header bytes and the 256-byte table.
  std::memcpy(&n, container.data() + 4, 4);
  std::memcpy(&p, container.data() + 8, 4);
  std::size_t bit = 0;
  auto one = [&]() -> unsigned {
    const std::size_t byte = 268 + bit / 8;
    // Bits beyond the container read as 0, so a truncated stream is never read out of bounds.
    const unsigned v = byte < container.size() ? (container[byte] >> (7 - bit % 8)) & 1 : 0;
    ++bit;
    return v;
  };
  auto code = [&]() -> std::uint64_t {
    unsigned b = 0;
    std::uint64_t prefix = 0;
    // Counts prefix bits up to and including the first 0, capped at 40; prefix then equals 2^b-2
    // and b more bits follow, mirroring BitWriter::Code.
    for (unsigned bit1 = 1; bit1 && b < 40; ++b) {
      bit1 = one();
      prefix = prefix << 1 | bit1;
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < b; ++i) value = value << 1 | one();
    return prefix + value;
  };
  std::uint64_t produced = 0;
  // Stops once N bytes are covered or the read position has passed the stream's stated size, so a
  // stream that never reaches N still ends.
  while (produced < n && bit <= 8 * std::size_t(p)) {
    const std::uint64_t v = code();
    if (v < 256) {
      tokens.push_back(Literal(v));
      ++produced;
    } else {
      const std::uint64_t w = code();
      tokens.push_back(Match(v - 256, w + 3));
      produced += w + 3;
    }
  }
  return tokens;
}

// The progress calls the decoder makes for a container: one per 8192 bytes
// produced (the count starting again at 0 after each), and one at the end.
inline std::uint32_t DecoderMessages(const Bytes& container) {
  // Starts at 1 for the final call. A match's whole length counts at once and any excess over 8192
  // is dropped on reset; e.g. lengths 5000 then 4000 reach 9000, giving one call plus the final
  // one, 2.
  std::uint32_t messages = 1;
  std::uint64_t produced = 0;
  for (const Token& t : ReadTokens(container)) {
    produced += t.length;
    if (produced >= 8192) {
      produced = 0;
      ++messages;
    }
  }
  return messages;
}

// A container from its parts; `stream` may be any bytes.
inline Bytes MakeContainer(std::uint32_t n, const Bytes& table, const Bytes& stream) {
  // Magic bytes, then N and the stream size as little-endian 32-bit words; the table is copied as
  // given, though ReadTokens expects it to be 256 bytes.
  Bytes c = {'L', 'W', 'C', 0x1A};
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) c.push_back(std::uint8_t(v >> (8 * i)));
  };
  put(n);
  put(std::uint32_t(stream.size()));
  c.insert(c.end(), table.begin(), table.end());
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

inline Bytes IdentityTable() {
  Bytes t(256);
  for (int i = 0; i < 256; ++i) t[i] = std::uint8_t(i);
  return t;
}

inline Bytes StreamOf(const std::vector<Token>& tokens) {
  BitWriter w;
  for (const Token& t : tokens) w.Put(t);
  return w.bytes;
}

// Counts the progress calls it receives.
struct ProgressCounter {
  // The callback is the first member; Receive treats the pointer it gets as the whole counter,
  // which holds only while `window` stays first.
  LW_Window window{&ProgressCounter::Receive};
  std::uint32_t messages = 0;
  std::uint32_t lastMessage = 0;
  static void Receive(void* window, std::uint32_t message) {
    auto* self = reinterpret_cast<ProgressCounter*>(window);
    ++self->messages;
    self->lastMessage = message;
  }
};

// Sample content, the same on every run.
enum class Content { Zeros, Text, Binary, Random, Image };

inline const char* ContentName(Content c) {
  switch (c) {
    case Content::Zeros: return "zeros";
    case Content::Text: return "text";
    case Content::Binary: return "binary";
    case Content::Random: return "random";
    case Content::Image: return "image";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

inline Bytes MakeContent(Content kind, std::size_t size, std::uint32_t seed = 1) {
  // A fixed seed makes each kind's bytes depend only on kind, size and seed.
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  switch (kind) {
    case Content::Zeros:
      out.assign(size, 0);
      break;
    case Content::Text: {
      static const char* words[] = {"the", "block", "of", "frame", "texture", "sound", "and",
                                    "package", "index", "a", "to", "is", "in", "data", "with",
                                    "picture", "game", "file", "for", "each", "that", "LW", "zp1"};
      // Word indices lean toward the start of the list; indices past its end clamp to the last
      // word.
      std::geometric_distribution<int> pick(0.18);
      while (out.size() < size) {
        const char* w = words[std::min<int>(pick(rng), int(std::size(words)) - 1)];
        out.insert(out.end(), w, w + std::strlen(w));
        // Newline when the first draw is divisible by 11, else a comma when a second draw is
        // divisible by 7, else a space.
        out.push_back(rng() % 11 == 0 ? '\n' : rng() % 7 == 0 ? ',' : ' ');
      }
      break;
    }
    case Content::Binary:
      // Records with small counters, repeated opcodes and pointer-like words.
      while (out.size() < size) {
        const std::uint32_t r = rng();
        const std::uint8_t record[12] = {0x48, 0x8B, std::uint8_t(r & 7), 0x24,
                                         std::uint8_t(r >> 8), std::uint8_t((r >> 16) & 3), 0, 0,
                                         0xE8, std::uint8_t(out.size() >> 4), std::uint8_t(out.size() >> 12), 0};
        // A record keeps only its first 8 bytes when r is divisible by 3, so record lengths vary;
        // bytes 9 and 10 follow the output offset.
        out.insert(out.end(), record, record + (r % 3 == 0 ? 8 : 12));
      }
      break;
    case Content::Random:
      while (out.size() < size) out.push_back(std::uint8_t(rng()));
      break;
    case Content::Image:
      // Blue, green, red, alpha pixels of a gradient with a little noise.
      for (std::size_t i = 0; out.size() < size; ++i) {
        // Four bytes per pixel in 256-pixel rows; blue adds 0..3 of noise and wraps at 256.
        const std::size_t x = i % 256, y = i / 256;
        out.push_back(std::uint8_t(x + (rng() & 3)));
        out.push_back(std::uint8_t(y));
        out.push_back(std::uint8_t((x + y) / 2));
        out.push_back(0xFF);
      }
      break;
  }
  // Trims the overshoot of the last word, record or pixel to exactly `size`.
  out.resize(size);
  return out;
}

}  // namespace qv::test
