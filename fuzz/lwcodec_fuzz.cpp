// Fuzz target for the LW codec. The first input byte picks what the rest is:
//   0  a container, decoded as it is (header and length checks);
//   1  a container whose payload length field is set to fit the bytes, so that
//      mutations reach the bit stream instead of failing the length check;
//   2  data, encoded; a container handed out must decode to the data, and the
//      measured stream length must agree with the encoder.
// The decoder must never read or write outside its buffers (the sanitizers watch)
// and must answer 0 with N bytes or a status with nothing handed out, the same
// answer, bytes and progress as the plain decoder of the tests.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lw_reference_decoder.h"
#include "lw_reference_encoder.h"
#include "lwcodec/brelcodec.h"

namespace {

// Containers claiming more than this are skipped: a valid stream of a few bytes
// may expand to gigabytes, which is only a memory test.
constexpr std::uint32_t kLargestOutput = 16u << 20;

std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

struct Counter {
  LW_Window window{&Counter::Receive};
  std::uint32_t calls = 0;
  static void Receive(void* w, std::uint32_t) { ++static_cast<Counter*>(w)->calls; }
};

void DecodeContainer(const std::uint8_t* bytes, std::size_t size) {
  if (size >= 8 && Load32(bytes + 4) > kLargestOutput) return;
  void* out = nullptr;
  std::uint32_t length = 0xDEADBEEF;
  Counter progress;
  const std::uint32_t status = LW_MemoryDecode(bytes, std::uint32_t(size), &out, &length, &progress, 1);
  const qv::test::ReferenceDecoded plain = qv::test::ReferenceDecode(bytes, size);
  if (status != plain.status) std::abort();
  if (status == LW_OK && (plain.bytes.size() != length || progress.calls != plain.messages ||
                          (length && std::memcmp(plain.bytes.data(), out, length) != 0)))
    std::abort();
  if (status == LW_OK) {
    if (length != Load32(bytes + 4) || !out || progress.calls == 0) std::abort();
    // Every byte handed out must be initialised: a sanitizer-visible read.
    volatile std::uint8_t sink = 0;
    for (std::uint32_t i = 0; i < length; ++i) sink = sink ^ static_cast<std::uint8_t*>(out)[i];
    LW_Free(out);
  } else if (out != nullptr || length != 0xDEADBEEF || status > LW_BAD_ARGUMENT) {
    std::abort();
  }
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  void* container = nullptr;
  std::uint32_t containerLength = 0;
  const std::uint32_t status = LW_MemoryEncode(data, std::uint32_t(size), &container, &containerLength, nullptr, 0);
  std::uint64_t measured = 0;
  const std::uint32_t measuring = LW_MemoryEncodeLength(data, std::uint32_t(size), &measured);
  if (size == 0) {
    if (status != LW_BAD_ARGUMENT || measuring != LW_BAD_ARGUMENT) std::abort();
    return;
  }
  if (measuring != LW_OK) std::abort();
  if (status == LW_NOT_SMALLER) {
    if (measured < size) std::abort();
    return;
  }
  if (status != LW_OK || measured + 268 != containerLength || measured >= size) std::abort();
  // The stream must be the one the dictionary algorithm, written plainly, gives.
  const std::vector<std::uint8_t> expected = qv::test::ReferenceEncode(std::vector<std::uint8_t>(data, data + size));
  if (expected.size() != containerLength || std::memcmp(expected.data(), container, containerLength) != 0)
    std::abort();
  void* decoded = nullptr;
  std::uint32_t decodedLength = 0;
  if (LW_MemoryDecode(container, containerLength, &decoded, &decodedLength, nullptr, 0) != LW_OK ||
      decodedLength != size || std::memcmp(decoded, data, size) != 0)
    std::abort();
  LW_Free(decoded);
  LW_Free(container);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const std::uint8_t mode = data[0] % 3;
  ++data;
  --size;
  if (mode == 0) {
    DecodeContainer(data, size);
  } else if (mode == 1) {
    std::vector<std::uint8_t> fitted(data, data + size);
    if (fitted.size() >= 12 + 256) Store32(fitted.data() + 8, std::uint32_t(fitted.size() - 268));
    DecodeContainer(fitted.data(), fitted.size());
  } else {
    RoundTrip(data, size);
  }
  return 0;
}
