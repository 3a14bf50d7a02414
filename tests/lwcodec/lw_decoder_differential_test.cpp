// The library's decoder against the plain one of the tests, on valid containers
// and on every kind of damage, with the container in a heap block of exactly its
// size (the sanitizer build then catches a read one byte past it; the output is
// a block of exactly N bytes from the library itself).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "lw_reference_decoder.h"
#include "lw_test_support.h"

namespace qv::test {
namespace {

struct Outcome {
  std::uint32_t status;
  Bytes bytes;
  std::uint32_t messages;
};

Outcome LibraryDecode(const Bytes& container) {
  // Exactly sized, so that nothing but the container's bytes can be read.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[container.size() ? container.size() : 1]);
  std::copy(container.begin(), container.end(), exact.get());
  ProgressCounter counter;
  void* out = nullptr;
  std::uint32_t length = 0;
  Outcome o;
  o.status = LW_MemoryDecode(exact.get(), std::uint32_t(container.size()), &out, &length, &counter, 7);
  if (o.status == LW_OK) {
    o.bytes.assign(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + length);
    LW_Free(out);
  }
  o.messages = std::uint32_t(counter.messages);
  return o;
}

void ExpectSameAsReference(const Bytes& container) {
  const ReferenceDecoded want = ReferenceDecode(container.data(), container.size());
  const Outcome got = LibraryDecode(container);
  ASSERT_EQ(got.status, want.status);
  if (want.status != LW_OK) return;
  ASSERT_TRUE(got.bytes == want.bytes);
  EXPECT_EQ(got.messages, want.messages);
}

std::vector<Bytes> ValidContainers() {
  std::vector<Bytes> out;
  const Content kinds[] = {Content::Zeros, Content::Text, Content::Binary, Content::Random, Content::Image};
  // Sizes around the decoder's margins and progress steps, and long runs.
  for (Content kind : kinds)
    for (std::size_t size : {std::size_t(3), std::size_t(17), std::size_t(40), std::size_t(300), std::size_t(8192),
                             std::size_t(8193), std::size_t(70001)}) {
      const Coded c = Encode(MakeContent(kind, size, std::uint32_t(size) + 3));
      if (c.status == LW_OK) out.push_back(c.bytes);
    }
  // Matches of every short distance (the copier's overlapping cases) and lengths.
  std::mt19937 rng(9);
  for (std::size_t period = 1; period <= 40; ++period) {
    Bytes b;
    while (b.size() < 5000) {
      Bytes unit(period);
      for (auto& v : unit) v = std::uint8_t(rng() % 4);
      for (int r = 1 + int(rng() % 60); r > 0; --r) b.insert(b.end(), unit.begin(), unit.end());
      b.push_back(std::uint8_t(rng()));
    }
    const Coded c = Encode(b);
    if (c.status == LW_OK) out.push_back(c.bytes);
  }
  return out;
}

TEST(LwDecoderDifferential, DecodesValidContainersAsThePlainDecoder) {
  for (const Bytes& container : ValidContainers()) {
    SCOPED_TRACE(container.size());
    ExpectSameAsReference(container);
  }
}

// Flipped bits, bytes cut from the stream's end (with P set to fit), changed N,
// and random streams behind a valid header: each must get the plain decoder's
// answer, whichever of the decoder's paths meets the damage.
TEST(LwDecoderDifferential, RefusesDamageAsThePlainDecoder) {
  std::mt19937 rng(21);
  auto setP = [](Bytes& c) {
    const std::uint32_t p = std::uint32_t(c.size() - 268);
    for (int i = 0; i < 4; ++i) c[8 + i] = std::uint8_t(p >> (8 * i));
  };
  auto setN = [](Bytes& c, std::uint32_t n) {
    for (int i = 0; i < 4; ++i) c[4 + i] = std::uint8_t(n >> (8 * i));
  };
  for (const Bytes& valid : ValidContainers()) {
    SCOPED_TRACE(valid.size());
    // Fewer rounds on the long containers: the plain decoder is slow in the
    // sanitizer build, and each kind of damage is met in every round of four.
    const std::uint32_t n = std::uint32_t(valid[4] | valid[5] << 8 | valid[6] << 16 | valid[7] << 24);
    const int rounds = n > 20000 ? 8 : 24;
    for (int round = 0; round < rounds; ++round) {
      Bytes c = valid;
      switch (round % 4) {
        case 0:
          for (int flips = 1 + int(rng() % 3); flips > 0; --flips)
            c[268 + rng() % (c.size() - 268)] ^= std::uint8_t(1u << (rng() % 8));
          break;
        case 1:
          c.resize(c.size() - std::min<std::size_t>(c.size() - 268, 1 + rng() % 24));
          setP(c);
          break;
        case 2: {
          const std::uint32_t n = std::uint32_t(c[4] | c[5] << 8 | c[6] << 16 | c[7] << 24);
          const std::uint32_t delta = std::uint32_t(rng() % 64);
          setN(c, n + delta >= 32 ? n + delta - 32 : 0);
          break;
        }
        default:
          for (std::size_t i = 268 + rng() % (c.size() - 268); i < c.size(); ++i) c[i] = std::uint8_t(rng());
          break;
      }
      ExpectSameAsReference(c);
    }
  }
  for (int round = 0; round < 300; ++round) {
    Bytes c = MakeContainer(std::uint32_t(rng() % 3000), IdentityTable(), {});
    for (std::size_t n = rng() % 200; n > 0; --n) c.push_back(std::uint8_t(rng() % 3 ? rng() & 0x3F : rng()));
    setP(c);
    ExpectSameAsReference(c);
  }
}

}  // namespace
}  // namespace qv::test
