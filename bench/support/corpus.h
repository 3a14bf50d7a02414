// Realistic mixed content for compression benchmarks: text, machine code and
// image-like bytes, in 64 KiB runs so each chunk of a container sees a mix.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qv::bench {

// Returns exactly `size` bytes, with the same bytes for the same seed and the same host binaries.
// Every 65536 bytes the kind cycles through text, machine code and pixels, and the last run is cut
// at `size`.
inline std::vector<std::uint8_t> MixedCorpus(std::size_t size, unsigned seed = 42) {
  std::mt19937 rng(seed);
  static const char* words[] = {"texture", "block", "frame", "the", "of", "sound", "portrait",
                                "velk",    "index", "data",  "a",   "to", "and",   "LINK"};
  std::vector<std::uint8_t> binary;
  // Each file read replaces the previous contents. The first one larger than 1 MiB is kept;
  // otherwise what the last path gave remains.
  for (const char* lib : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/bin/cmake", "/bin/bash"}) {
    std::ifstream in(lib, std::ios::binary);
    binary.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (binary.size() > 1 << 20) break;
  }
  // The 1 MiB fallback also keeps the modulo on binary.size() below from dividing by zero.
  if (binary.empty()) binary.resize(1 << 20, 0x90);

  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::size_t binaryAt = 0;
  for (std::size_t run = 0; out.size() < size; ++run) {
    const std::size_t end = std::min(size, out.size() + 65536);
    switch (run % 3) {
      case 0:  // text
        while (out.size() < end) {
          std::string w = words[rng() % std::size(words)];
          w += (rng() % 9 == 0) ? ".\n" : " ";
          for (char c : w)
            if (out.size() < end) out.push_back(std::uint8_t(c));
        }
        break;
      case 1:  // machine code
        while (out.size() < end) {
          out.push_back(binary[binaryAt]);
          // The read position carries across machine-code runs and wraps at the file's end, so
          // later runs continue where earlier ones stopped.
          binaryAt = (binaryAt + 1) % binary.size();
        }
        break;
      default: {  // BGRA pixels of a smooth picture with a little noise
        const std::size_t base = out.size();
        while (out.size() < end) {
          // p counts pixels from the run's start, 128 to a row. For pixel 259, x = 3 and y = 2, so
          // c is 8 plus noise from 0 to 4; values past 255 wrap in the cast.
          std::size_t p = (out.size() - base) / 4, x = p % 128, y = p / 128;
          std::uint8_t c = std::uint8_t(((x * 2 + y) & 0xFF) + (rng() % 5));
          out.push_back(c);
          // These checks let the run end in the middle of a pixel.
          if (out.size() < end) out.push_back(std::uint8_t(c / 2));
          if (out.size() < end) out.push_back(std::uint8_t(255 - c));
          if (out.size() < end) out.push_back(0xFF);
        }
      }
    }
  }
  return out;
}

}  // namespace qv::bench
