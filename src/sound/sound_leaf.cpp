/*
 * Converts between sound leaves and plain Ogg bytes. SoundLeafOggLength checks a leaf's stated
 * length, and G1lToOgg and ExtractSoundOgg rely on that check. OggToG1l builds the header from the
 * loop value. Both directions apply the same XOR, so scrambling and unscrambling are one step.
 */
#include "sound/sound_leaf.h"

#include <algorithm>
#include <cstring>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"

namespace qv {
namespace {

void Scramble(std::uint8_t* bytes, std::size_t count) {
  // Short sounds are scrambled over their own length only: 100 bytes touch bytes 0..99.
  const std::size_t limit = std::min(count, kScrambledBytes);
  for (std::size_t i = 0; i < limit; ++i) bytes[i] ^= std::uint8_t(i);
}

}  // namespace

std::int32_t LoopValueForBlock(std::uint32_t currentBlock) {
  return currentBlock == 34 || currentBlock == 35 ? -1 : 0;
}

std::optional<std::uint32_t> SoundLeafOggLength(std::span<const std::uint8_t> leaf) {
  if (leaf.size() < kSoundHeaderSize) return std::nullopt;
  const std::uint32_t n = LoadLE32(leaf.data() + 4);
  // Subtracting on the right cannot underflow, since the size check above holds; a 40-byte leaf
  // accepts n up to 8.
  if (n > leaf.size() - kSoundHeaderSize) return std::nullopt;
  return n;
}

std::optional<std::uint32_t> G1lToOgg(std::span<const std::uint8_t> leaf, std::span<std::uint8_t> out) {
  const auto n = SoundLeafOggLength(leaf);
  if (!n || out.size() < *n) return std::nullopt;
  if (*n) std::memcpy(out.data(), leaf.data() + kSoundHeaderSize, *n);
  Scramble(out.data(), *n);
  return n;
}

std::size_t OggToG1l(std::span<const std::uint8_t> ogg, std::span<std::uint8_t> out,
                     std::int32_t loopValue) {
  const std::size_t n = ogg.size();
  if (n > UINT32_MAX || out.size() < n + kSoundHeaderSize) return 0;
  std::uint8_t* leaf = out.data();
  std::memset(leaf, 0, kSoundHeaderSize);
  std::memcpy(leaf, "AUDX", 4);
  StoreLE32(leaf + 4, std::uint32_t(n));
  // Loop -1 stores 0 here and 1 at offset 16; loop 0 stores 0 in both.
  StoreLE32(leaf + 8, loopValue == -1 ? 0 : std::uint32_t(loopValue));
  StoreLE32(leaf + 16, loopValue == -1 ? 1 : 0);
  if (n) std::memcpy(leaf + kSoundHeaderSize, ogg.data(), n);
  Scramble(leaf + kSoundHeaderSize, n);
  return n + kSoundHeaderSize;
}

Buffer ExtractSoundOgg(std::span<const std::uint8_t> leaf, Report& report) {
  const auto n = SoundLeafOggLength(leaf);
  if (!n) {
    report.push_back({StatusCode::Refused, kSoundDataDamagedText, {}});
    return Buffer();
  }
  Buffer out = AllocBlockBuffer(*n, report);
  if (!out) return out;
  // The result is not checked because `out` was sized from the same n.
  G1lToOgg(leaf, out.span());
  return out;
}

}  // namespace qv
