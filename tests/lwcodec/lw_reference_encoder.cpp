// A plain rendering of the encoder's algorithm, kept apart from the library's
// tuned one: the same dictionary steps on 32-bit arrays, with the children's hash
// lists as the algorithm defines them (slot q + 16c). The library must write the
// same bytes for every input.
#include <cstring>
#include <memory>

#include "lw_reference_encoder.h"
#include "lwcodec/lw_stream.h"

namespace qv::test {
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
constexpr std::int32_t kNodeCount = 2 * kDictionarySize;          // nodeParent, listPrev
constexpr std::int32_t kInnerCount = kDictionarySize + 256;       // nodeDepth, nodeLatest, nodeChildren
constexpr std::int32_t kSlotBase = 2 * kDictionarySize;           // hash slots live in listNext
constexpr std::int32_t kListCount = kSlotBase + kInnerCount - 1 + 16 * 255 + 1;  // 28912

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
  std::int32_t nodeParent[kNodeCount];
  std::int32_t listPrev[kNodeCount];
  std::int32_t listNext[kListCount];
  std::int32_t nodeDepth[kInnerCount];
  std::int32_t nodeLatest[kInnerCount];
  std::int32_t nodeChildren[kInnerCount];
  std::uint8_t text[kTextSize];

  std::int32_t cur;
  std::int32_t matchLength;
  std::int32_t matchStart;
  std::int32_t ahead;
  std::int32_t freeHead;

  const std::uint8_t* input;
  std::uint64_t inputLength;
  std::uint64_t inputUsed;

  static std::int32_t Slot(std::int32_t q, std::int32_t c) { return q + 16 * c + kSlotBase; }

  void SetUp() {
    std::memset(text + kFirstPosition, 0, kTextSize - kFirstPosition);
    const std::uint64_t first = inputLength < std::uint64_t(kDictionarySize) ? inputLength : kDictionarySize;
    std::memcpy(text + kFirstPosition, input, std::size_t(first));
    inputUsed = first;
    ahead = std::int32_t(first);
    cur = kFirstPosition;
    for (std::int32_t c = 0; c < 256; ++c) nodeDepth[kRoot + c] = 1;
    for (std::int32_t i = kRoot; i < kNodeCount; ++i) nodeParent[i] = 0;
    for (std::int32_t i = 0; i < kInnerCount; ++i) nodeLatest[i] = nodeChildren[i] = 0;
    for (std::int32_t i = 0; i < kNodeCount; ++i) listPrev[i] = 0;
    for (std::int32_t i = kSlotBase; i < kListCount; ++i) listNext[i] = 0;
    for (std::int32_t i = 1; i < kDictionarySize - 1; ++i) listNext[i] = i + 1;
    listNext[kDictionarySize - 1] = 0;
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
  }

  std::int32_t FindChild(std::int32_t q, std::int32_t c) {
    std::int32_t r = listNext[Slot(q, c)];
    nodeParent[0] = q;
    while (nodeParent[r] != q) r = listNext[r];
    return r;
  }

  void AttachChild(std::int32_t q, std::int32_t c, std::int32_t r) {
    const std::int32_t h = Slot(q, c);
    const std::int32_t t = listNext[h];
    listNext[h] = r;
    listNext[r] = t;
    listPrev[t] = r;
    listPrev[r] = h;
    nodeParent[r] = q;
    ++nodeChildren[q];
  }

  void SplitEdge(std::int32_t old) {
    const std::int32_t node = freeHead;
    freeHead = listNext[node];
    nodeChildren[node] = 0;
    std::int32_t t = listPrev[old];
    listPrev[node] = t;
    listNext[t] = node;
    t = listNext[old];
    listNext[node] = t;
    listPrev[t] = node;
    nodeParent[node] = nodeParent[old];
    nodeDepth[node] = matchLength;
    nodeLatest[node] = cur;
    AttachChild(node, text[matchStart + matchLength], old);
    AttachChild(node, text[cur + matchLength], cur);
  }

  // Enters the string at cur and finds its longest (and newest) match.
  void EnterPosition() {
    std::int32_t q, r;
    if (matchLength >= 4) {
      // The previous position matched at least 4 bytes, so this one matches at
      // least one byte less, from the next position of that match: start there.
      --matchLength;
      r = (matchStart + 1) | kDictionarySize;
      while (nodeParent[r] == 0) r = listNext[r];
      q = nodeParent[r];
      while (nodeDepth[q] >= matchLength) {
        r = q;
        q = nodeParent[q];
      }
      for (std::int32_t t = q; t < kDictionarySize; t = nodeParent[t]) nodeLatest[t] = cur;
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
        j = nodeDepth[r];
        matchStart = nodeLatest[r];
      }
      if (matchStart >= cur) matchStart -= kDictionarySize;
      while (matchLength < j) {
        if (text[cur + matchLength] != text[matchStart + matchLength]) {
          SplitEdge(r);
          return;
        }
        ++matchLength;
      }
      if (matchLength == kLongestMatch) break;
      nodeLatest[r] = cur;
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
    std::int32_t t = listPrev[r];
    listPrev[cur] = t;
    listNext[t] = cur;
    t = listNext[r];
    listNext[cur] = t;
    listPrev[t] = cur;
    nodeParent[cur] = q;
    nodeParent[r] = 0;
    listNext[r] = cur;
  }

  // Removes the leaf cur (the string 8192 positions back) before cur is entered.
  void LeavePosition() {
    if (nodeParent[cur] == 0) return;
    listNext[listPrev[cur]] = listNext[cur];
    listPrev[listNext[cur]] = listPrev[cur];
    const std::int32_t r = nodeParent[cur];
    nodeParent[cur] = 0;
    if (r >= kDictionarySize) return;
    if (--nodeChildren[r] > 1) return;
    // r has one child left and goes; the child takes its place.
    std::int32_t t = nodeLatest[r];
    if (t >= cur) t -= kDictionarySize;
    const std::int32_t s = FindChild(r, text[t + nodeDepth[r]]);
    listNext[listPrev[s]] = listNext[s];
    listPrev[listNext[s]] = listPrev[s];
    t = listPrev[r];
    listNext[t] = s;
    listPrev[s] = t;
    t = listNext[r];
    listPrev[t] = s;
    listNext[s] = t;
    nodeParent[s] = nodeParent[r];
    nodeParent[r] = 0;
    listNext[r] = freeHead;
    freeHead = r;
  }

  void Advance() {
    if (++cur == kSlidePosition) Slide();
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

}  // namespace

std::vector<std::uint8_t> ReferenceEncode(const std::vector<std::uint8_t>& data) {
  std::uint8_t table[256];
  CodeWord literal[256];
  RankLiterals(data.data(), data.size(), table, literal);
  std::vector<std::uint8_t> stream(data.size() * 2 + 16);
  auto dictionary = std::make_unique<Dictionary>();
  std::memset(dictionary.get(), 0, sizeof(Dictionary));
  dictionary->input = data.data();
  dictionary->inputLength = data.size();
  BitWriter writer(stream.data(), stream.size());
  dictionary->Run(writer, literal);
  stream.resize(writer.Finish());
  std::vector<std::uint8_t> container = {'L', 'W', 'C', 0x1A};
  for (std::uint32_t v : {std::uint32_t(data.size()), std::uint32_t(stream.size())})
    for (int i = 0; i < 4; ++i) container.push_back(std::uint8_t(v >> (8 * i)));
  container.insert(container.end(), table, table + 256);
  container.insert(container.end(), stream.begin(), stream.end());
  return container;
}

}  // namespace qv::test
