// A plain rendering of the encoder's algorithm, kept apart from the library's
// tuned one and sharing no code with it: the same dictionary steps on 32-bit
// arrays, with the children's hash lists as the algorithm defines them (slot
// q + 16c), its own literal ranking and its own bit writer, both as the format
// describes them. The library must write the same bytes for every input.
#include <cstring>
#include <memory>
#include <utility>

#include "lw_reference_encoder.h"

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

// The stream's writer as the format describes it: up to seven pending bits, a
// byte written out as soon as eight are there; nothing is dropped (the container
// is made also when the stream is not smaller than the data).
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // v in b bits, most significant first (b <= 32).
  void Write(std::uint32_t v, unsigned b) {
    while (pending_ + b >= 8) {
      const unsigned take = 8 - pending_;
      const unsigned top = (v >> (b - take)) & ((1u << take) - 1);
      out_.push_back(std::uint8_t(pendingBits_ | top));
      b -= take;
      v &= b == 0 ? 0u : (b >= 32 ? ~0u : (1u << b) - 1);
      pendingBits_ = 0;
      pending_ = 0;
    }
    if (b > 0) {
      pendingBits_ = std::uint8_t(pendingBits_ | (v << (8 - pending_ - b)));
      pending_ += b;
    }
  }

  // The integer code: the largest c = 2^b - 2 not above v, found from the top.
  void Code(std::uint32_t v) {
    unsigned b = 31;
    std::uint32_t c = 0x7FFFFFFE;
    while (c > v) {
      c = c / 2 - 1;
      --b;
    }
    Write(c, b);
    Write(v - c, b);
  }

  // Seven zero bits complete the last byte; what is left over is dropped.
  void Finish() {
    Write(0, 7);
    pending_ = 0;
    pendingBits_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint8_t pendingBits_ = 0;  // the pending bits at the top
  unsigned pending_ = 0;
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

  void Run(BitWriter& out, const std::uint8_t* rank) {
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
        out.Code(rank[text[cur - 1]]);
      } else {
        out.Code(std::uint32_t(cur - prevStart + 255));
        out.Code(std::uint32_t(prevLength - kShortestMatch));
        ahead -= prevLength - 1;
        for (std::int32_t i = prevLength - 1; i > 0; --i) Advance();
        if (matchLength > ahead) matchLength = ahead;
      }
    }
  }
};

// The literal table as the format defines it: table[i] := i with the count of
// byte i, exchanged for q = 0..254, i = q + 1..255 whenever count[q] < count[i];
// then rank[table[i]] := i.
void RankLiterals(const std::vector<std::uint8_t>& data, std::uint8_t table[256], std::uint8_t rank[256]) {
  std::uint64_t count[256] = {};
  for (std::uint8_t byte : data) ++count[byte];
  for (int i = 0; i < 256; ++i) table[i] = std::uint8_t(i);
  for (int q = 0; q < 255; ++q)
    for (int i = q + 1; i < 256; ++i)
      if (count[q] < count[i]) {
        std::swap(table[q], table[i]);
        std::swap(count[q], count[i]);
      }
  for (int i = 0; i < 256; ++i) rank[table[i]] = std::uint8_t(i);
}

}  // namespace

std::vector<std::uint8_t> ReferenceEncode(const std::vector<std::uint8_t>& data) {
  std::uint8_t table[256], rank[256];
  RankLiterals(data, table, rank);
  std::vector<std::uint8_t> stream;
  auto dictionary = std::make_unique<Dictionary>();
  std::memset(dictionary.get(), 0, sizeof(Dictionary));
  dictionary->input = data.data();
  dictionary->inputLength = data.size();
  BitWriter writer(stream);
  dictionary->Run(writer, rank);
  writer.Finish();
  std::vector<std::uint8_t> container = {'L', 'W', 'C', 0x1A};
  for (std::uint32_t v : {std::uint32_t(data.size()), std::uint32_t(stream.size())})
    for (int i = 0; i < 4; ++i) container.push_back(std::uint8_t(v >> (8 * i)));
  container.insert(container.end(), table, table + 256);
  container.insert(container.end(), stream.begin(), stream.end());
  return container;
}

}  // namespace qv::test
