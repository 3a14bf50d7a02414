/*
 * Computes SHA-256 through nettle, whose context lives in the Sha256 object's 128-byte array and
 * is cast back on each call. Construct, Add any number of times, then Finish for the 32-byte
 * digest. Sha256Of does all three at once, and HexDigest prints a digest.
 */
#include "patch/sha256.h"

#include <nettle/sha2.h>

namespace qv {

// Fails the build if nettle's context would overrun the state_ buffer the header reserves.
static_assert(sizeof(sha256_ctx) <= 128, "nettle's sha256_ctx grew");

namespace {
sha256_ctx* Ctx(std::uint8_t* state) { return reinterpret_cast<sha256_ctx*>(state); }
}  // namespace

Sha256::Sha256() { sha256_init(Ctx(state_)); }

void Sha256::Add(std::span<const std::uint8_t> bytes) {
  sha256_update(Ctx(state_), bytes.size(), bytes.data());
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest{};
  sha256_digest(Ctx(state_), digest.size(), digest.data());
  return digest;
}

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Finish();
}

std::string HexDigest(const Sha256Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const std::uint8_t b : digest) {
    // High nibble first, so byte 0xa5 gives "a5".
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace qv
