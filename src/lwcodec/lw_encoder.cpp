// The LW encoder: a sliding dictionary of 8192 positions, one step of lazy
// evaluation, and the integer code of the stream format.
//
// The stream must be byte for byte the one the format's reference dictionary (a
// PATRICIA tree over the strings at the last 8191 positions) gives. That tree
// yields, at every position, the longest match up to 512 bytes and, among equally
// long ones, the newest position; lengths are measured in the text buffer, whose
// bytes past the end of the input stay as the slides left them, and a string's
// bytes never change while it is in the window. Only the results at positions
// where a token is decided are ever used (inside a match the tree is merely
// updated), so this encoder keeps no tree: it finds that same match, at those
// positions only, through hash chains of several prefix lengths.
//
// Chains for prefix length K hold every earlier position, newest first, in the
// list of the hash of its first K bytes. If any position in the window shares K
// bytes with the current one, every position of the longest match is in the
// K-chain, so walking it newest first and keeping only strictly longer matches
// gives the newest of the longest. The levels are tried from the longest prefix
// down; a level that finds nothing bounds the match below its K, so the next one
// can stop as soon as it reaches that bound.
#include <cstdlib>
#include <cstring>

#include "lwcodec/lw_stream.h"

namespace qv {
namespace {

constexpr std::int32_t kDictionarySize = 8192;
constexpr std::int32_t kLongestMatch = 512;
constexpr std::int32_t kShortestMatch = 3;
constexpr std::int32_t kTextSize = 2 * kDictionarySize + kLongestMatch;  // 16896
constexpr std::int32_t kFirstPosition = kDictionarySize + kLongestMatch;  // 8704
constexpr std::int32_t kSlidePosition = 2 * kDictionarySize;              // 16384
// The window: a position matches the 8191 positions before it (the dictionary
// drops the string 8192 back before it enters the current one).
constexpr std::uint32_t kWindow = kDictionarySize - 1;
// Chain links are 16 bits, as the tables must stay within the second-level
// cache to be fast: an input offset is kept as offset - base + kLinkBias, and the
// base moves on by kRebaseBy before the values run out.
constexpr std::uint32_t kLinkBias = kDictionarySize;
constexpr std::uint32_t kRebaseBy = 32768;
constexpr std::uint32_t kLinkLimit = 65535;
// Word-wise comparisons may read this far past the text.
constexpr std::int32_t kTextPadding = 8;

// Prefix lengths of the chains, longest first; the shortest is the shortest
// match. Each level costs every position a list update and spares searches long
// walks through the lists of shorter, more common prefixes: these four were the
// fastest on text, machine code and pictures alike.
constexpr int kLevelLength[] = {16, 8, 4, 3};
constexpr int kLevels = int(sizeof kLevelLength / sizeof kLevelLength[0]);
constexpr int kHashBits = 15;
constexpr std::uint32_t kHashSize = std::uint32_t(1) << kHashBits;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

template <int K>
inline std::uint32_t PrefixHash(const std::uint8_t* p) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t x;
  if constexpr (K <= 8) {
    x = Load64(p) << (64 - 8 * K);
  } else {
    x = Load64(p);
    for (int i = 8; i < K; i += 8) {
      std::uint64_t y = Load64(p + i);
      if (K - i < 8) y <<= 64 - 8 * (K - i);
      x = (x ^ (x >> 29)) * 0xBF58476D1CE4E5B9ull ^ y;
    }
  }
  return std::uint32_t((x * kMul) >> (64 - kHashBits));
}

// Bits are gathered in a 64-bit accumulator and stored 32 at a time. Bytes past
// `capacity` are counted but not stored, so the same writer measures a stream
// that would not fit.
class BitWriter {
 public:
  BitWriter(std::uint8_t* out, std::uint64_t capacity) : out_(out), capacity_(capacity) {}

  // len <= 32
  void Put(std::uint32_t code, unsigned len) {
    accumulator_ = (accumulator_ << len) | code;
    pending_ += len;
    if (pending_ >= 32) {
      pending_ -= 32;
      if (written_ < capacity_) {
        const std::uint32_t word = __builtin_bswap32(std::uint32_t(accumulator_ >> pending_));
        std::memcpy(out_ + written_, &word, 4);
      }
      written_ += 4;
    }
  }

  void PutCode(std::uint32_t v) {
    const unsigned b = LwCodeWidth(v);
    const std::uint32_t prefix = (std::uint32_t(1) << b) - 2;
    if (b <= 16) {
      Put((prefix << b) | (v - prefix), 2 * b);
    } else {
      Put(prefix, b);
      Put(v - prefix, b);
    }
  }

  // Completes the last byte with zero bits; gives the stream length in bytes.
  std::uint64_t Finish() {
    const unsigned bytes = (pending_ + 7) / 8;
    const std::uint64_t last = accumulator_ << (bytes * 8 - pending_);
    for (unsigned i = 0; i < bytes; ++i) {
      if (written_ < capacity_) out_[written_] = std::uint8_t(last >> (8 * (bytes - 1 - i)));
      ++written_;
    }
    pending_ = 0;
    return written_;
  }

 private:
  std::uint8_t* out_;
  std::uint64_t capacity_;
  std::uint64_t written_ = 0;
  std::uint64_t accumulator_ = 0;
  unsigned pending_ = 0;
};

struct CodeWord {
  std::uint32_t bits;
  unsigned length;
};

// The whole coding state of one encode. Zeroed at creation.
struct Dictionary {
  // Links: 0 (none) is always farther back than the window, and a link modulo
  // the window is the slot of its offset in `prev`, which links to the next
  // older entry of the same list.
  std::uint16_t head[kLevels][kHashSize];
  std::uint16_t prev[kLevels][kDictionarySize];
  std::uint8_t text[kTextSize + kTextPadding];

  // Text positions are buffer indices; `link` is the link value of cur.
  std::int32_t cur;
  std::uint32_t link;
  std::int32_t matchLength;
  std::int32_t matchStart;
  std::int32_t ahead;

  const std::uint8_t* input;
  std::uint64_t inputLength;
  std::uint64_t inputUsed;
  void* window;
  std::uint32_t message;

  void SetUp() {
    std::memset(text + kFirstPosition, 0, kTextSize - kFirstPosition);
    const std::uint64_t first = inputLength < std::uint64_t(kDictionarySize) ? inputLength : kDictionarySize;
    std::memcpy(text + kFirstPosition, input, std::size_t(first));
    inputUsed = first;
    ahead = std::int32_t(first);
    cur = kFirstPosition;
    link = kLinkBias;
  }

  // The bytes after the newly read ones keep what the move left there: matches
  // near the end of the input are measured against them.
  void Slide() {
    std::memmove(text, text + kDictionarySize, kTextSize - kDictionarySize);
    const std::uint64_t left = inputLength - inputUsed;
    const std::uint64_t n = left < std::uint64_t(kDictionarySize) ? left : kDictionarySize;
    std::memcpy(text + kFirstPosition, input + inputUsed, std::size_t(n));
    inputUsed += n;
    ahead += std::int32_t(n);
    cur = kDictionarySize;
    // Slides come every 8192 positions: room for the next stretch is made here.
    if (link + kDictionarySize > kLinkLimit) Rebase();
    LwNotify(window, message);
  }

  // Links that would pass zero are far out of the window and become none.
  void Rebase() {
    for (auto& level : head)
      for (std::uint16_t& v : level) v = std::uint16_t(v > kRebaseBy ? v - kRebaseBy : 0);
    for (auto& level : prev)
      for (std::uint16_t& v : level) v = std::uint16_t(v > kRebaseBy ? v - kRebaseBy : 0);
    link -= kRebaseBy;
  }

  // Common prefix of the strings at buffer indices a and b, up to `limit`.
  std::int32_t CommonLength(std::int32_t a, std::int32_t b, std::int32_t limit) const {
    std::int32_t n = 0;
    while (n < limit) {
      const std::uint64_t diff = Load64(text + a + n) ^ Load64(text + b + n);
      if (diff) {
        n += std::int32_t(__builtin_ctzll(diff) >> 3);
        return n < limit ? n : limit;
      }
      n += 8;
    }
    return limit;
  }

  // Walks one level's chain for a match of at least K bytes and below `bound`;
  // gives its length (0 when there is none) and sets matchStart to the newest.
  template <int L>
  std::int32_t SearchLevel(std::uint32_t h, std::int32_t bound) {
    constexpr std::int32_t K = kLevelLength[L];
    std::int32_t best = K - 1;
    std::int32_t found = -1;
    const std::int32_t limit = bound - 1;
    const std::uint8_t* here = text + cur;
    std::uint32_t older = head[L][h];
    for (;;) {
      const std::uint32_t distance = link - older;
      if (distance > kWindow) break;
      const std::int32_t at = cur - std::int32_t(distance);
      if (text[at + best] == here[best]) {
        const std::int32_t n = CommonLength(cur, at, limit);
        if (n > best) {
          best = n;
          found = at;
          if (n == limit) break;
        }
      }
      older = prev[L][older & (kDictionarySize - 1)];
    }
    if (found < 0) return 0;
    matchStart = found;
    return best;
  }

  // The chain keys of the string at p, one per level.
  template <int L = 0>
  void Hash(const std::uint8_t* p, std::uint32_t* h) const {
    h[L] = PrefixHash<kLevelLength[L]>(p);
    if constexpr (L + 1 < kLevels) Hash<L + 1>(p, h);
  }

  // cur becomes the newest entry of its list on every level.
  template <int L = 0>
  void Insert(const std::uint32_t* h) {
    std::uint16_t& first = head[L][h[L]];
    prev[L][link & (kDictionarySize - 1)] = first;
    first = std::uint16_t(link);
    if constexpr (L + 1 < kLevels) Insert<L + 1>(h);
  }

  void Insert() {
    std::uint32_t h[kLevels];
    Hash(text + cur, h);
    Insert(h);
  }

  template <int L>
  std::int32_t Search(const std::uint32_t* h, std::int32_t bound) {
    const std::int32_t n = SearchLevel<L>(h[L], bound);
    if (n != 0) return n;
    if constexpr (L + 1 < kLevels) return Search<L + 1>(h, kLevelLength[L]);
    return 0;
  }

  // The longest (newest) match of the string at cur, then cur joins the chains.
  // Below the shortest match only "too short" matters: the start is kept.
  void EnterPosition() {
    std::uint32_t h[kLevels];
    Hash(text + cur, h);
    const std::int32_t n = Search<0>(h, kLongestMatch + 1);
    matchLength = n != 0 ? n : 1;
    Insert(h);
  }

  void Step() {
    ++link;
    if (++cur == kSlidePosition) Slide();
  }

  void Run(BitWriter& out, const CodeWord* literal) {
    SetUp();
    matchLength = 0;
    matchStart = 0;
    EnterPosition();
    while (ahead > 0) {
      const std::int32_t prevLength = matchLength;
      std::int32_t prevStart = matchStart;
      --ahead;
      const std::int32_t before = cur;
      Step();
      if (cur < before) prevStart -= kDictionarySize;
      EnterPosition();
      if (matchLength > ahead) matchLength = ahead;
      if (matchLength > prevLength || prevLength < kShortestMatch) {
        const CodeWord& w = literal[text[cur - 1]];
        out.Put(w.bits, w.length);
      } else {
        out.PutCode(std::uint32_t(cur - prevStart + 255));
        out.PutCode(std::uint32_t(prevLength - kShortestMatch));
        ahead -= prevLength - 1;
        // Inside the match only the chains grow; the position after it is searched.
        for (std::int32_t i = prevLength - 1; i > 1; --i) {
          Step();
          Insert();
        }
        Step();
        EnterPosition();
        if (matchLength > ahead) matchLength = ahead;
      }
    }
  }
};

// The literal table: byte values ranked by count, ties settled by this exchange
// order (only a strictly greater count moves a value forward).
void RankLiterals(const std::uint8_t* data, std::uint64_t length, std::uint8_t table[256],
                  CodeWord literal[256]) {
  std::uint64_t counts[4][256] = {};
  std::uint64_t i = 0;
  for (; i + 4 <= length; i += 4) {
    ++counts[0][data[i]];
    ++counts[1][data[i + 1]];
    ++counts[2][data[i + 2]];
    ++counts[3][data[i + 3]];
  }
  for (; i < length; ++i) ++counts[0][data[i]];
  std::uint64_t count[256];
  for (int v = 0; v < 256; ++v) {
    table[v] = std::uint8_t(v);
    count[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
  }
  for (int q = 0; q < 255; ++q) {
    for (int k = q + 1; k < 256; ++k) {
      if (count[q] < count[k]) {
        const std::uint8_t t = table[q];
        table[q] = table[k];
        table[k] = t;
        const std::uint64_t c = count[q];
        count[q] = count[k];
        count[k] = c;
      }
    }
  }
  for (std::uint32_t rank = 0; rank < 256; ++rank) {
    const unsigned b = LwCodeWidth(rank);
    const std::uint32_t prefix = (std::uint32_t(1) << b) - 2;
    literal[table[rank]] = {(prefix << b) | (rank - prefix), 2 * b};
  }
}

// Runs the encoder over the input into `out` (up to `capacity` bytes stored);
// gives the full stream length, or nothing when the state cannot be had.
bool RunEncoder(const std::uint8_t* data, std::uint32_t length, std::uint8_t table[256],
                std::uint8_t* out, std::uint64_t capacity, void* window, std::uint32_t message,
                std::uint64_t* streamLength) {
  CodeWord literal[256];
  RankLiterals(data, length, table, literal);
  auto* dictionary = static_cast<Dictionary*>(std::calloc(1, sizeof(Dictionary)));
  if (!dictionary) return false;
  dictionary->input = data;
  dictionary->inputLength = length;
  dictionary->window = window;
  dictionary->message = message;
  BitWriter writer(out, capacity);
  dictionary->Run(writer, literal);
  std::free(dictionary);
  *streamLength = writer.Finish();
  return true;
}

}  // namespace

std::uint32_t LwEncode(const std::uint8_t* data, std::uint32_t length, void** out,
                       std::uint32_t* outLength, void* window, std::uint32_t message) {
  if (!data || !out || !outLength || length == 0) return LW_BAD_ARGUMENT;
  // The stream is written in place after the header; a stream that reaches
  // `length` bytes fails anyway, so the container never needs more room.
  const std::size_t room = std::size_t(kLwStreamOffset) + length + 8;
  auto* container = static_cast<std::uint8_t*>(std::malloc(room));
  if (!container) {
    *out = nullptr;
    return LW_NO_MEMORY;
  }
  std::uint8_t table[256];
  std::uint64_t streamLength = 0;
  if (!RunEncoder(data, length, table, container + kLwStreamOffset, length, window, message,
                  &streamLength)) {
    std::free(container);
    *out = nullptr;
    return LW_NO_MEMORY;
  }
  if (streamLength >= length || streamLength + kLwStreamOffset > UINT32_MAX) {
    std::free(container);
    return LW_NOT_SMALLER;
  }
  LwNotify(window, message);
  LwStore32(container, kLwMagic);
  LwStore32(container + 4, length);
  LwStore32(container + 8, std::uint32_t(streamLength));
  std::memcpy(container + kLwHeaderSize, table, kLwTableSize);
  const std::size_t size = std::size_t(streamLength) + kLwStreamOffset;
  if (void* shrunk = std::realloc(container, size)) container = static_cast<std::uint8_t*>(shrunk);
  *out = container;
  *outLength = std::uint32_t(size);
  return LW_OK;
}

std::uint32_t LwMeasureEncoded(const std::uint8_t* data, std::uint32_t length,
                               std::uint64_t* streamLength) {
  if (!data || !streamLength || length == 0) return LW_BAD_ARGUMENT;
  std::uint8_t table[256];
  if (!RunEncoder(data, length, table, nullptr, 0, nullptr, 0, streamLength)) return LW_NO_MEMORY;
  return LW_OK;
}

}  // namespace qv
