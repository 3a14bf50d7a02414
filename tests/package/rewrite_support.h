// Block contents and temporary-pack names shared by the rewrite tests.
#pragma once

#include <cstdio>
#include <string>

#include "temp_dir.h"

namespace qv::test {

// `n` bytes that differ from block to block (by `seed`) and along the block.
inline Bytes Content(std::size_t n, int seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed * 31 + i * 7 + (i >> 8));
  return b;
}

// The temporary pack of block n: its number minus one in eight digits.
inline std::string PackName(int block) {
  char name[32];
  std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
  return name;
}

}  // namespace qv::test
