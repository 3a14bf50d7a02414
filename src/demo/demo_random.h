// Deterministic pseudo-random numbers for the demo folder: every block draws from
// its own generator seeded from (seed, block number), so the output does not
// depend on which thread makes which block.
#pragma once

#include <cstdint>

namespace qv::demo {

inline std::uint64_t Mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline std::uint64_t Mix64(std::uint64_t a, std::uint64_t b) { return Mix64(Mix64(a) ^ (b * 0xD6E8FEB86659FD93ull)); }

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() { return Mix64(state_++); }
  // 0 … n − 1 (n > 0).
  std::uint32_t Below(std::uint32_t n) { return std::uint32_t((Next() >> 32) * n >> 32); }
  // lo … hi inclusive.
  std::uint32_t Between(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
  // True with probability percent / 100.
  bool Percent(std::uint32_t percent) { return Below(100) < percent; }
  // [0, 1)
  double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }

 private:
  std::uint64_t state_;
};

}  // namespace qv::demo
