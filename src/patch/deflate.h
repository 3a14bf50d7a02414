// Raw deflate of whole buffers (libdeflate) and their inflating in pieces (zlib),
// for patch entries and the originals store. Thread-safety: each call has its own state; any thread.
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

// Inflates into exactly `length` bytes, in pieces of 1 MiB: memory follows the
// bytes the stream really gives, never only its claim. False for a stream that is
// damaged, gives another length, leaves bytes unused, claims more than
// kMaxInflateRatio allows, or when memory runs out.
bool InflateBytes(std::span<const std::uint8_t> packed, std::uint64_t length, std::vector<std::uint8_t>& out);

}  // namespace qv
