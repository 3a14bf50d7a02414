// The LW stream: the encoder's exact output, the decoder's checks, round trips
// and progress, through the library's memory exports.
#include <gtest/gtest.h>

#include <algorithm>

#include "lw_reference_encoder.h"
#include "lw_test_support.h"

namespace qv::test {
namespace {

Bytes Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return BytesOf(s);
}

Bytes Stream(const Bytes& container) { return Bytes(container.begin() + 268, container.end()); }
Bytes Table(const Bytes& container) { return Bytes(container.begin() + 12, container.begin() + 268); }

struct StreamCase {
  const char* name;
  Bytes input;
  Bytes stream;
  std::vector<Token> tokens;
};

TEST(LwEncoder, WritesTheExactStreams) {
  const StreamCase cases[] = {
      {"aaaa", BytesOf("aaaa"), {0x3F, 0x80, 0xC0}, {Literal(0), Match(1, 3)}},
      {"abcabcabcabc", BytesOf("abcabcabcabc"), {0x18, 0xFE, 0x05, 0xC0},
       {Literal(0), Literal(1), Literal(2), Match(3, 9)}},
      {"ab", BytesOf("ab"), {0x10}, {Literal(0), Literal(1)}},
      {"aa", BytesOf("aa"), {0x00}, {Literal(0), Literal(0)}},
      {"600 zeros", Bytes(600, 0), {0x3F, 0x80, 0xFF, 0xBF, 0xFF, 0x80, 0xFE, 0x58},
       {Literal(0), Match(1, 512), Match(1, 87)}},
      {"xyz x 200", Repeat("xyz", 200), {},
       {Literal(0), Literal(1), Literal(2), Match(3, 512), Match(3, 85)}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Coded e = Encode(c.input);
    ASSERT_EQ(e.status, LW_OK);
    Bytes header = MakeContainer(std::uint32_t(c.input.size()), {}, Stream(e.bytes));
    header.resize(12);
    EXPECT_EQ(Bytes(e.bytes.begin(), e.bytes.begin() + 12), header);
    if (!c.stream.empty()) {
      EXPECT_EQ(Stream(e.bytes), c.stream);
    }
    EXPECT_EQ(ReadTokens(e.bytes), c.tokens);
    EXPECT_EQ(Stream(e.bytes), StreamOf(c.tokens));
    EXPECT_EQ(Decode(e.bytes).bytes, c.input);
  }
}

TEST(LwEncoder, RanksLiteralsByCountWithTheExchangeOrder) {
  // aaaa: 0x61 moves to rank 0 and 0x00 takes its old place; the rest stay.
  Bytes expected = IdentityTable();
  expected[0] = 0x61;
  expected[0x61] = 0x00;
  EXPECT_EQ(Table(Encode(BytesOf("aaaa")).bytes), expected);

  // abcabcabcabc: a, b, c first; 00, 01, 02 pushed to ranks 97, 98, 99.
  const Bytes abc = Table(Encode(BytesOf("abcabcabcabc")).bytes);
  EXPECT_EQ(abc[0], 0x61);
  EXPECT_EQ(abc[1], 0x62);
  EXPECT_EQ(abc[2], 0x63);
  for (int r = 3; r < 97; ++r) EXPECT_EQ(abc[r], r) << r;
  EXPECT_EQ(abc[97], 0x00);
  EXPECT_EQ(abc[98], 0x01);
  EXPECT_EQ(abc[99], 0x02);
  for (int r = 100; r < 256; ++r) EXPECT_EQ(abc[r], r) << r;
}

TEST(LwEncoder, RefusesInputsItCannotShrink) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = std::uint8_t(i);
  const Bytes cases[] = {Bytes{0x41}, all, MakeContent(Content::Random, 5000)};
  for (const Bytes& input : cases) {
    void* out = reinterpret_cast<void*>(0x1);
    std::uint32_t length = 12345;
    EXPECT_EQ(LW_MemoryEncode(input.data(), std::uint32_t(input.size()), &out, &length, nullptr, 0),
              LW_NOT_SMALLER);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));  // nothing handed out
    EXPECT_EQ(length, 12345u);
    std::uint64_t measured = 0;
    ASSERT_EQ(LW_MemoryEncodeLength(input.data(), std::uint32_t(input.size()), &measured), LW_OK);
    EXPECT_GE(measured, input.size());
  }
}

TEST(LwCodec, RefusesMissingArguments) {
  const Bytes data = BytesOf("aaaa");
  const Bytes container = Encode(data).bytes;
  void* out = nullptr;
  std::uint32_t length = 0;
  std::uint64_t measured = 0;
  EXPECT_EQ(LW_MemoryEncode(nullptr, 4, &out, &length, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryEncode(data.data(), 0, &out, &length, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryEncode(data.data(), 4, nullptr, &length, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryEncode(data.data(), 4, &out, nullptr, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryEncodeLength(nullptr, 4, &measured), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryEncodeLength(data.data(), 0, &measured), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryEncodeLength(data.data(), 4, nullptr), LW_BAD_ARGUMENT);
  const auto size = std::uint32_t(container.size());
  EXPECT_EQ(LW_MemoryDecode(nullptr, size, &out, &length, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryDecode(container.data(), 0, &out, &length, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryDecode(container.data(), size, nullptr, &length, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(LW_MemoryDecode(container.data(), size, &out, nullptr, nullptr, 0), LW_BAD_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(LW_Free(nullptr), LW_OK);
}

TEST(LwDecoder, ChecksTheContainerBeforeDecoding) {
  const Bytes good = Encode(BytesOf("abcabcabcabc")).bytes;
  Bytes wrongFourth = good;
  wrongFourth[3] = 0x1B;
  Bytes longer = good;
  longer.push_back(0);
  Bytes shorter = good;
  shorter.pop_back();
  Bytes hugeP = good;
  hugeP[8] = hugeP[9] = hugeP[10] = hugeP[11] = 0xFF;  // P + 268 wraps a 32-bit sum
  Bytes shortWrongMagic = {'L', 'W', 'C', 0x00, 1, 2};
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t status;
  } cases[] = {
      {"fourth byte not 1A", wrongFourth, LW_NOT_CONTAINER},
      {"one byte longer than P + 268", longer, LW_BAD_ARGUMENT},
      {"one byte shorter than P + 268", shorter, LW_BAD_ARGUMENT},
      {"P near 2^32", hugeP, LW_BAD_ARGUMENT},
      {"too short for the magic", Bytes{'L', 'W', 'C'}, LW_BAD_ARGUMENT},
      {"magic but no header", Bytes{'L', 'W', 'C', 0x1A, 0, 0, 0, 0}, LW_BAD_ARGUMENT},
      {"wrong magic is tested before the length", shortWrongMagic, LW_NOT_CONTAINER},
      {"header only", Bytes(good.begin(), good.begin() + 12), LW_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = nullptr;
    std::uint32_t length = 99;
    EXPECT_EQ(LW_MemoryDecode(c.bytes.data(), std::uint32_t(c.bytes.size()), &out, &length, nullptr, 0),
              c.status);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 99u);
  }
}

TEST(LwDecoder, DecodesHandBuiltStreams) {
  struct Case {
    const char* name;
    std::uint32_t n;
    std::vector<Token> tokens;
    Bytes expected;
  } cases[] = {
      {"literal then distance 1 length 10", 11, {Literal(0x41), Match(1, 10)}, Bytes(11, 0x41)},
      {"overlapping distance 3", 8, {Literal(1), Literal(2), Literal(3), Match(3, 5)},
       {1, 2, 3, 1, 2, 3, 1, 2}},
      {"distance 9 pattern", 30, {Literal(1), Literal(2), Literal(3), Literal(4), Literal(5), Literal(6),
                                  Literal(7), Literal(8), Literal(9), Match(9, 21)},
       {}},
      {"long distance 20", 45, {}, {}},
      {"nothing to decode", 0, {}, {}},
  };
  // Pattern cases filled here to keep the table short.
  for (int i = 0; i < 30; ++i) cases[2].expected.push_back(std::uint8_t(i % 9 + 1));
  for (int i = 0; i < 20; ++i) cases[3].tokens.push_back(Literal(std::uint64_t(i + 10)));
  cases[3].tokens.push_back(Match(20, 25));
  for (int i = 0; i < 45; ++i) cases[3].expected.push_back(std::uint8_t(i % 20 + 10));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Coded d = Decode(MakeContainer(c.n, IdentityTable(), StreamOf(c.tokens)));
    ASSERT_EQ(d.status, LW_OK);
    EXPECT_EQ(d.bytes, c.expected);
  }
}

// Corrupt streams give status 3 with nothing handed out; under the sanitizers they
// also show that nothing is read or written outside the buffers.
TEST(LwDecoder, RefusesCorruptStreams) {
  auto withLiteral = [](std::vector<Token> rest) {
    rest.insert(rest.begin(), Literal(5));
    return rest;
  };
  Bytes cutShort = StreamOf({Literal(1), Literal(2), Literal(3), Match(3, 20)});
  cutShort.pop_back();
  BitWriter tooManyOnes;
  tooManyOnes.Bits(0xFFFFFFFFFFull, 40);
  struct Case {
    const char* name;
    std::uint32_t n;
    Bytes stream;
  } cases[] = {
      {"distance 0", 10, StreamOf(withLiteral({Match(0, 9)}))},
      {"match before the start", 10, StreamOf(withLiteral({Match(2, 9)}))},
      {"match as first token", 10, StreamOf({Match(1, 10)})},
      {"match past N", 10, StreamOf(withLiteral({Match(1, 10)}))},
      {"huge length", 10, [] {
         BitWriter w;
         w.Put(Literal(0));
         w.Code(257);
         w.Code(0xFFFFFFFFull);
         return w.bytes;
       }()},
      {"stream ends early", 23, cutShort},
      {"empty stream with N > 0", 5, {}},
      {"prefix longer than any valid code", 10, tooManyOnes.bytes},
      {"a code runs past the last byte", 2, StreamOf({Literal(254)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes container = MakeContainer(c.n, IdentityTable(), c.stream);
    void* out = nullptr;
    std::uint32_t length = 99;
    EXPECT_EQ(LW_MemoryDecode(container.data(), std::uint32_t(container.size()), &out, &length, nullptr, 0),
              LW_NOT_CONTAINER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 99u);
  }
}

TEST(LwDecoder, IgnoresStreamBytesAfterTheLastToken) {
  Bytes stream = StreamOf({Literal(0x61), Match(1, 3)});
  stream.push_back(0xFF);
  const Coded d = Decode(MakeContainer(4, IdentityTable(), stream));
  ASSERT_EQ(d.status, LW_OK);
  EXPECT_EQ(d.bytes, BytesOf("aaaa"));
}

TEST(LwDecoder, SendsProgressEvery8192BytesAndAtTheEnd) {
  // 20,000 literals: after bytes 8192 and 16384, then once at the end.
  std::vector<Token> literals;
  for (int i = 0; i < 20000; ++i) literals.push_back(Literal(std::uint64_t(i % 7)));
  ProgressCounter counter;
  ASSERT_EQ(Decode(MakeContainer(20000, IdentityTable(), StreamOf(literals)), &counter).status, LW_OK);
  EXPECT_EQ(counter.messages, 3u);
  EXPECT_EQ(counter.lastMessage, 7u);

  // A match that crosses 8192 resets the count instead of carrying the rest over:
  // 8000 literals, a match of 500 (message, count 0), 8100 more literals (8100,
  // no message), then the end.
  std::vector<Token> mixed(literals.begin(), literals.begin() + 8000);
  mixed.push_back(Match(7, 500));
  mixed.insert(mixed.end(), literals.begin(), literals.begin() + 8100);
  ProgressCounter second;
  ASSERT_EQ(Decode(MakeContainer(16600, IdentityTable(), StreamOf(mixed)), &second).status, LW_OK);
  EXPECT_EQ(second.messages, 2u);

  // A window whose send is null is treated as no progress.
  LW_Window silent{nullptr};
  EXPECT_EQ(Decode(MakeContainer(20000, IdentityTable(), StreamOf(literals)), &silent).status, LW_OK);
}

TEST(LwEncoder, SendsProgressAtEverySlideAndAtTheEnd) {
  struct Case {
    std::size_t size;
    std::uint32_t messages;
  } cases[] = {
      {7679, 1},         // no slide
      {7680, 2},         // the last position reaches the first slide
      {7681, 2},
      {7680 + 8192, 3},  // two slides
      {7680 + 8192 * 3 + 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ProgressCounter counter;
    ASSERT_EQ(Encode(MakeContent(Content::Text, c.size), &counter).status, LW_OK);
    EXPECT_EQ(counter.messages, c.messages);
  }
  // A refused encoding still reports its slides, but not the end.
  ProgressCounter refused;
  EXPECT_EQ(Encode(MakeContent(Content::Random, 7680 + 8192 + 1), &refused).status, LW_NOT_SMALLER);
  EXPECT_EQ(refused.messages, 2u);
}

// Sizes around the slides for each kind of content, and a few MiB of all kinds
// one after another: every stream that is handed out decodes to the input, and the
// measured length agrees.
TEST(LwCodec, RoundTripsAroundTheSlides) {
  const Content kinds[] = {Content::Zeros, Content::Text, Content::Binary, Content::Random,
                           Content::Image};
  struct Input {
    Bytes bytes;
    bool mayRefuse;  // noise and the shortest inputs need not shrink
  };
  std::vector<Input> inputs;
  const std::size_t sizes[] = {2, 3, 511, 512, 513, 7679, 7680, 7681, 7680 + 8191, 7680 + 8192,
                               7680 + 8193, 7680 + 2 * 8192 + 700};
  for (Content kind : kinds)
    for (std::size_t size : sizes)
      inputs.push_back({MakeContent(kind, size, std::uint32_t(size)), kind == Content::Random || size < 512});
  Bytes mixed;
  for (Content kind : kinds) {
    const Bytes part = MakeContent(kind, 700 * 1024 + 13);
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  inputs.push_back({mixed, false});

  for (const auto& [input, mayRefuse] : inputs) {
    SCOPED_TRACE(input.size());
    const Coded e = Encode(input);
    std::uint64_t measured = 0;
    ASSERT_EQ(LW_MemoryEncodeLength(input.data(), std::uint32_t(input.size()), &measured), LW_OK);
    if (mayRefuse && e.status == LW_NOT_SMALLER) {
      EXPECT_GE(measured, input.size());
      continue;
    }
    ASSERT_EQ(e.status, LW_OK);
    EXPECT_EQ(measured + 268, e.bytes.size());
    const Coded d = Decode(e.bytes);
    ASSERT_EQ(d.status, LW_OK);
    ASSERT_TRUE(d.bytes == input);
  }
}

// Streams that reach the longest distance and longest length, and content whose
// bytes past the input's end in the text buffer differ from the input.
TEST(LwCodec, RoundTripsTheLimits) {
  Bytes farRepeat = MakeContent(Content::Random, 8190);
  const Bytes copy = farRepeat;
  farRepeat.insert(farRepeat.end(), copy.begin(), copy.end());  // matches of distance 8190
  Bytes longRuns;
  for (int i = 0; i < 40; ++i) longRuns.insert(longRuns.end(), 700 + i * 31, std::uint8_t(i * 7));
  Bytes tailAfterSlide = MakeContent(Content::Text, 7680 + 8192 + 100);
  tailAfterSlide.insert(tailAfterSlide.end(), 20, 'x');

  for (const Bytes& input : {farRepeat, longRuns, tailAfterSlide}) {
    const Coded e = Encode(input);
    ASSERT_EQ(e.status, LW_OK);
    for (const Token& t : ReadTokens(e.bytes)) {
      if (!t.match) continue;
      EXPECT_GE(t.rankOrDistance, 1u);
      EXPECT_LE(t.rankOrDistance, 8192u);
      EXPECT_GE(t.length, 3u);
      EXPECT_LE(t.length, 512u);
    }
    EXPECT_TRUE(Decode(e.bytes).bytes == input);
  }
}

// The library's tuned encoder against the algorithm written plainly, on content
// that exercises long matches, many ties between equal matches, slides, and the
// bytes left in the text buffer past the end of the input.
TEST(LwEncoder, WritesTheSameBytesAsThePlainAlgorithm) {
  std::vector<Bytes> inputs;
  const Content kinds[] = {Content::Zeros, Content::Text, Content::Binary, Content::Random, Content::Image};
  for (Content kind : kinds)
    for (std::size_t size : {std::size_t(1), std::size_t(700), std::size_t(7680 + 8192 + 301)})
      inputs.push_back(MakeContent(kind, size, std::uint32_t(size)));
  // Few distinct bytes in short repeats: many equally long matches to choose from.
  std::mt19937 rng(3);
  Bytes ties;
  while (ties.size() < 40000) {
    const int run = 1 + int(rng() % 9);
    ties.insert(ties.end(), std::size_t(run), std::uint8_t("abc"[rng() % 3]));
  }
  inputs.push_back(ties);
  // A mixture across several slides, ending in a short piece after a long one.
  Bytes mixed;
  for (Content kind : kinds) {
    const Bytes part = MakeContent(kind, 9000 + 1111 * std::size_t(kind));
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  inputs.push_back(mixed);
  // Long enough for the match finder's positions to be renumbered several times,
  // with repeats that reach back across each renumbering.
  Bytes renumbered;
  for (int round = 0; round < 4; ++round)
    for (Content kind : kinds) {
      const Bytes part = MakeContent(kind, 12000 + 1500 * std::size_t(round), std::uint32_t(round));
      renumbered.insert(renumbered.end(), part.begin(), part.end());
    }
  inputs.push_back(renumbered);

  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    const Bytes expected = ReferenceEncode(input);
    const Coded e = Encode(input);
    std::uint64_t measured = 0;
    ASSERT_EQ(LW_MemoryEncodeLength(input.data(), std::uint32_t(input.size()), &measured), LW_OK);
    EXPECT_EQ(measured + 268, expected.size());
    if (expected.size() - 268 >= input.size()) {
      EXPECT_EQ(e.status, LW_NOT_SMALLER);
    } else {
      ASSERT_EQ(e.status, LW_OK);
      EXPECT_TRUE(e.bytes == expected);
    }
  }
}

TEST(LwEncoder, IsTheSameOnEveryCall) {
  const Bytes input = MakeContent(Content::Binary, 40000);
  const Coded first = Encode(input);
  ASSERT_EQ(first.status, LW_OK);
  Encode(MakeContent(Content::Text, 30000));  // leaves nothing behind that steers the next
  EXPECT_TRUE(Encode(input).bytes == first.bytes);
}

}  // namespace
}  // namespace qv::test
