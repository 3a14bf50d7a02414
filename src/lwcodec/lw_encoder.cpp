// The LW encoder: a sliding dictionary of 8192 positions kept in a PATRICIA tree,
// one step of lazy evaluation, and the integer code of the stream format.
//
// The stream must be byte for byte the one the dictionary algorithm gives, so its
// steps are kept as they are: the shortcut from the previous match, the
// splitting, the displacement of a leaf by a longest match, the collapse of a node
// left with one child, and the text buffer whose bytes past the end of the input
// stay as a slide left them. Together these give, at every position, the longest
// match (up to 512) and, among equally long ones, the newest. What only decides
// how fast a node is found is this encoder's own: the numbering of free nodes, the
// hash of the children's lists, the record layout, and the XOR of a node's
// children that names the last one left without a search.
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
// Node numbers: 1..8191 internal, 8192 + c the root of first byte c, 8192..16383
// the leaf of a text position; 0 is nil.
constexpr std::int32_t kRoot = kDictionarySize;
constexpr std::int32_t kNodeCount = 2 * kDictionarySize;
// The children of a node are found through hash lists keyed by (node, first
// byte). A node has at most one child per first byte, so which list a child sits
// in changes only the time a search takes; the slot of (q, c) is
// q * kSlotFactor + c modulo kSlotCount, which never puts two children of one node
// in the same list. A `prev` of kSlotBase + h marks the first node of list h.
constexpr std::int32_t kSlotCount = 32768;
constexpr std::uint32_t kSlotFactor = 0x9E5;
constexpr std::int32_t kSlotBase = kNodeCount;
// Word-wise comparisons may read this far past the text.
constexpr std::int32_t kTextPadding = 8;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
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

// Everything about one node in one 16-byte record, so that most steps from node
// to node touch one cache line.
struct Node {
  std::uint16_t parent;    // 0 when not in the tree; the parent of node 0 is the search's sentinel
  std::uint16_t next;      // next in its hash list; also the free list, and for a leaf
                           // displaced by a longest match, the leaf that replaced it
  std::uint16_t depth;     // internal nodes: length of the common prefix below; roots: 1
  std::uint16_t latest;    // internal nodes: newest text position below
  std::uint16_t prev;      // previous in its hash list, or kSlotBase + slot
  std::uint16_t children;  // internal nodes and roots: number of children
  std::uint16_t childXor;  // XOR of the children's numbers: the last child when one is left
  std::uint16_t unused;
};

// The whole coding state of one encode. Zeroed at creation.
struct Dictionary {
  Node node[kNodeCount];
  std::uint16_t head[kSlotCount];  // first node of each hash list
  std::uint8_t text[kTextSize + kTextPadding];

  std::int32_t cur;
  std::int32_t matchLength;
  std::int32_t matchStart;
  std::int32_t ahead;
  std::int32_t freeHead;

  const std::uint8_t* input;
  std::uint64_t inputLength;
  std::uint64_t inputUsed;
  void* window;
  std::uint32_t message;

  static std::int32_t Slot(std::int32_t q, std::int32_t c) {
    return std::int32_t((std::uint32_t(q) * kSlotFactor + std::uint32_t(c)) & (kSlotCount - 1));
  }

  // Sets the successor of `x`, a node or the list head that a `prev` names.
  void SetNext(std::int32_t x, std::int32_t v) {
    // A select without a branch: which of the two it is follows no pattern.
    const std::uintptr_t inHead = std::uintptr_t(0) - std::uintptr_t(x >= kSlotBase);
    const auto a = reinterpret_cast<std::uintptr_t>(&head[(x - kSlotBase) & (kSlotCount - 1)]);
    const auto b = reinterpret_cast<std::uintptr_t>(&node[x & (kNodeCount - 1)].next);
    *reinterpret_cast<std::uint16_t*>((a & inHead) | (b & ~inHead)) = std::uint16_t(v);
  }

  void Unlink(std::int32_t x) {
    const std::int32_t before = node[x].prev, after = node[x].next;
    SetNext(before, after);
    node[after].prev = std::uint16_t(before);
  }

  // `to` takes the place of `from` in its hash list.
  void Replace(std::int32_t from, std::int32_t to) {
    const std::int32_t before = node[from].prev, after = node[from].next;
    node[to].prev = std::uint16_t(before);
    SetNext(before, to);
    node[to].next = std::uint16_t(after);
    node[after].prev = std::uint16_t(to);
  }

  void SetUp() {
    std::memset(text + kFirstPosition, 0, kTextSize - kFirstPosition);
    const std::uint64_t first = inputLength < std::uint64_t(kDictionarySize) ? inputLength : kDictionarySize;
    std::memcpy(text + kFirstPosition, input, std::size_t(first));
    inputUsed = first;
    ahead = std::int32_t(first);
    cur = kFirstPosition;
    for (std::int32_t c = 0; c < 256; ++c) node[kRoot + c].depth = 1;
    for (std::int32_t i = 1; i < kDictionarySize - 1; ++i) node[i].next = std::uint16_t(i + 1);
    node[kDictionarySize - 1].next = 0;
    freeHead = 1;
  }

  void Slide() {
    std::memmove(text, text + kDictionarySize, kTextSize - kDictionarySize);
    const std::uint64_t left = inputLength - inputUsed;
    const std::uint64_t n = left < std::uint64_t(kDictionarySize) ? left : kDictionarySize;
    std::memcpy(text + kFirstPosition, input + inputUsed, std::size_t(n));
    inputUsed += n;
    ahead += std::int32_t(n);
    cur = kDictionarySize;
    LwNotify(window, message);
  }

  std::int32_t FindChild(std::int32_t q, std::int32_t c) {
    std::int32_t r = head[Slot(q, c)];
    node[0].parent = std::uint16_t(q);
    while (node[r].parent != q) r = node[r].next;
    return r;
  }

  void AttachChild(std::int32_t q, std::int32_t c, std::int32_t r) {
    const std::int32_t h = Slot(q, c);
    const std::int32_t t = head[h];
    head[h] = std::uint16_t(r);
    node[r].next = std::uint16_t(t);
    node[t].prev = std::uint16_t(r);
    node[r].prev = std::uint16_t(kSlotBase + h);
    node[r].parent = std::uint16_t(q);
    ++node[q].children;
    node[q].childXor ^= std::uint16_t(r);
  }

  void SplitEdge(std::int32_t old) {
    const std::int32_t fresh = freeHead;
    freeHead = node[fresh].next;
    node[fresh].children = 0;
    node[fresh].childXor = 0;
    Replace(old, fresh);
    node[fresh].parent = node[old].parent;
    node[node[old].parent].childXor ^= std::uint16_t(old ^ fresh);
    node[fresh].depth = std::uint16_t(matchLength);
    node[fresh].latest = std::uint16_t(cur);
    AttachChild(fresh, text[matchStart + matchLength], old);
    AttachChild(fresh, text[cur + matchLength], cur);
  }

  // Enters the string at cur and finds its longest (and newest) match.
  void EnterPosition() {
    std::int32_t q, r;
    if (matchLength >= 4) {
      // The previous position matched at least 4 bytes, so this one matches at
      // least one byte less, from the next position of that match: start there.
      --matchLength;
      r = (matchStart + 1) | kDictionarySize;
      while (node[r].parent == 0) r = node[r].next;
      q = node[r].parent;
      while (node[q].depth >= matchLength) {
        r = q;
        q = node[q].parent;
      }
      for (std::int32_t t = q; t < kDictionarySize; t = node[t].parent) node[t].latest = std::uint16_t(cur);
    } else {
      q = kRoot + text[cur];
      const std::int32_t c = text[cur + 1];
      r = FindChild(q, c);
      if (r == 0) {
        AttachChild(q, c, cur);
        matchLength = 1;
        return;
      }
      matchLength = 2;
    }
    for (;;) {
      std::int32_t j;
      if (r >= kDictionarySize) {
        j = kLongestMatch;
        matchStart = r;
      } else {
        j = node[r].depth;
        matchStart = node[r].latest;
      }
      if (matchStart >= cur) matchStart -= kDictionarySize;
      const std::uint8_t* a = text + cur;
      const std::uint8_t* b = text + matchStart;
      while (matchLength < j) {
        const std::uint64_t diff = Load64(a + matchLength) ^ Load64(b + matchLength);
        if (diff) {
          const std::int32_t same = std::int32_t(__builtin_ctzll(diff) >> 3);
          if (matchLength + same < j) {
            matchLength += same;
            SplitEdge(r);
            return;
          }
          matchLength = j;
          break;
        }
        matchLength += 8;
        if (matchLength > j) matchLength = j;
      }
      if (matchLength == kLongestMatch) break;
      node[r].latest = std::uint16_t(cur);
      q = r;
      const std::int32_t c = text[cur + matchLength];
      r = FindChild(q, c);
      if (r == 0) {
        AttachChild(q, c, cur);
        return;
      }
      ++matchLength;
    }
    // A match of the longest length: the leaf cur takes the place of the leaf r,
    // which keeps a link to it.
    Replace(r, cur);
    node[cur].parent = std::uint16_t(q);
    node[q].childXor ^= std::uint16_t(r ^ cur);
    node[r].parent = 0;
    node[r].next = std::uint16_t(cur);
  }

  // Removes the leaf cur (the string 8192 positions back) before cur is entered.
  void LeavePosition() {
    if (node[cur].parent == 0) return;
    Unlink(cur);
    const std::int32_t r = node[cur].parent;
    node[cur].parent = 0;
    if (r >= kDictionarySize) return;
    node[r].childXor ^= std::uint16_t(cur);
    if (--node[r].children > 1) return;
    // r has one child left and goes; the child takes its place.
    const std::int32_t s = node[r].childXor;
    Unlink(s);
    Replace(r, s);
    node[s].parent = node[r].parent;
    node[node[r].parent].childXor ^= std::uint16_t(r ^ s);
    node[r].parent = 0;
    node[r].next = std::uint16_t(freeHead);
    freeHead = r;
  }

  // The two searches of a step start from unrelated nodes: ask for both at once.
  void Prefetch() {
    const std::int32_t start = (matchStart + 1) | kDictionarySize;
    __builtin_prefetch(&node[start]);
    __builtin_prefetch(&node[node[start].parent]);
    __builtin_prefetch(&node[node[cur].parent]);
    __builtin_prefetch(&node[cur + 1]);
  }

  void Advance() {
    if (++cur == kSlidePosition) Slide();
    Prefetch();
    LeavePosition();
    EnterPosition();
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
      if (++cur == kSlidePosition) {
        Slide();
        prevStart -= kDictionarySize;
      }
      Prefetch();
      LeavePosition();
      EnterPosition();
      if (matchLength > ahead) matchLength = ahead;
      if (matchLength > prevLength || prevLength < kShortestMatch) {
        const CodeWord& w = literal[text[cur - 1]];
        out.Put(w.bits, w.length);
      } else {
        out.PutCode(std::uint32_t(cur - prevStart + 255));
        out.PutCode(std::uint32_t(prevLength - kShortestMatch));
        ahead -= prevLength - 1;
        for (std::int32_t i = prevLength - 1; i > 0; --i) Advance();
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
