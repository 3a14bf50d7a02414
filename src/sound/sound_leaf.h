// The game's sound wrapper. A sound leaf is a 32-byte header followed by Ogg
// Vorbis bytes whose first 256 bytes are scrambled; a G1L file is a 28-byte "_L1G"
// header followed by one such leaf. All fields are little-endian in every package.
//
// Sound leaf:
//   0 "AUDX"   4 n (Ogg bytes that follow)   8 loop value, or 0 when it is -1
//   12 0       16 1 when the loop value is -1, else 0   20..31 zero
//   32 n Ogg bytes, byte i XOR-ed with i for i < 256 (the same rule undoes it)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "package/status.h"
#include "platform/buffer.h"

namespace qv {

struct Store;

inline constexpr std::size_t kSoundHeaderSize = 32;
inline constexpr std::size_t kG1lHeaderSize = 28;
inline constexpr std::size_t kScrambledBytes = 256;

// Shown when a sound leaf states more Ogg bytes than it holds.
inline constexpr const char kSoundDataDamagedText[] = "声音数据不完整，无法读取！";

// The loop value of a sound made while `currentBlock` is shown: -1 (loops) for
// blocks 34 and 35, 0 otherwise.
std::int32_t LoopValueForBlock(std::uint32_t currentBlock);

// The number n of Ogg bytes the leaf holds, read from its header. Nullopt when the
// leaf is shorter than its header or states more bytes than follow the header.
std::optional<std::uint32_t> SoundLeafOggLength(std::span<const std::uint8_t> leaf);

// Writes the n plain Ogg bytes of `leaf` to the start of `out` and returns n.
// Nullopt, with `out` untouched, when the leaf is refused as by SoundLeafOggLength
// or `out` is shorter than n. Reads only inside `leaf`, writes only inside `out`.
std::optional<std::uint32_t> G1lToOgg(std::span<const std::uint8_t> leaf, std::span<std::uint8_t> out);

// Writes a sound leaf wrapping `ogg` to the start of `out` and returns its length
// n + 32. Any bytes are wrapped, Ogg or not. Returns 0, with `out` untouched, when
// `out` is shorter than n + 32 or n does not fit the 32-bit length field.
std::size_t OggToG1l(std::span<const std::uint8_t> ogg, std::span<std::uint8_t> out,
                     std::int32_t loopValue);

// The plain Ogg bytes of a sound leaf in a new buffer of exactly n bytes, for
// playback and export. A leaf that is refused appends kSoundDataDamagedText to
// `report`, a failed allocation the allocation status; both give an empty buffer.
// Tells nothing itself.
Buffer ExtractSoundOgg(std::span<const std::uint8_t> leaf, Report& report);

}  // namespace qv
