// Raw deflate of whole buffers through libdeflate, for patch entries and the
// originals store. Thread-safety: each call has its own state; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// Deflate never expands by more than this ratio, so a claimed length beyond it
// cannot be honest.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

// The deflated bytes; empty when deflating fails or would not make them smaller.
std::vector<std::uint8_t> DeflateBytes(std::span<const std::uint8_t> bytes);

// Inflates into exactly `length` bytes. False for a stream that is damaged,
// gives another length, or claims more than kMaxInflateRatio allows.
bool InflateBytes(std::span<const std::uint8_t> packed, std::uint64_t length, std::vector<std::uint8_t>& out);

}  // namespace qv
