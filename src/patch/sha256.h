// SHA-256 of byte strings, through nettle (a small, well-kept library of hash
// primitives with the processor's SHA instructions where present).
//
// Thread-safety: a Sha256 object is used by one thread at a time; the free
// function is safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qv {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental hashing: Add any number of times, then Finish once.
class Sha256 {
 public:
  Sha256();
  void Add(std::span<const std::uint8_t> bytes);
  Sha256Digest Finish();

 private:
  alignas(16) std::uint8_t state_[128];  // nettle's sha256_ctx, kept opaque here
};

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);

// Lower-case hexadecimal, 64 characters.
std::string HexDigest(const Sha256Digest& digest);

}  // namespace qv
