// Writes the seed corpus of lwcodec_fuzz into the folder given: containers made
// by the library's own encoder (modes 0 and 1) and the data they came from
// (mode 2). Usage: lwcodec_seeds fuzz/corpus/lwcodec_fuzz
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lwcodec/brelcodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds text from eight words, picked by bits 16 and up of a linear congruential sequence that
// always starts at 1, so every run writes the same seeds; the last word is cut to make the size
// exact.
Bytes Text(std::size_t size) {
  static const char* words[] = {"the ", "block ", "frame ", "texture ", "of ", "sound\n", "data ", "a "};
  Bytes b;
  std::uint32_t x = 1;
  while (b.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 8];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(size);
  return b;
}

// Four-byte pixels whose first three bytes follow the index and whose fourth is always 0xFF, cut
// to the size.
Bytes Pixels(std::size_t size) {
  Bytes b;
  for (std::size_t i = 0; b.size() < size; ++i) {
    const std::uint8_t px[4] = {std::uint8_t(i), std::uint8_t(i / 64), std::uint8_t(i * 3 / 7), 0xFF};
    b.insert(b.end(), px, px + 4);
  }
  b.resize(size);
  return b;
}

// Eight-byte records where only bytes 2 and 4 follow the counter, so most bytes repeat from record
// to record.
Bytes Records(std::size_t size) {
  Bytes b;
  for (std::uint32_t i = 0; b.size() < size; ++i) {
    const std::uint8_t rec[8] = {0x48, 0x8B, std::uint8_t(i & 7), 0x24, std::uint8_t(i >> 2), 0, 0, 0xE8};
    b.insert(b.end(), rec, rec + 8);
  }
  b.resize(size);
  return b;
}

// The leading byte is the mode that lwcodec_fuzz reads first. Once the file is open it is always
// closed, and a failed write or close gives false.
bool Write(const std::string& path, std::uint8_t mode, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(&mode, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // 5000 bytes of text, then 5000 of pixels, so the kind of data changes halfway through.
  Bytes mixed = Text(5000);
  const Bytes pixels = Pixels(5000);
  mixed.insert(mixed.end(), pixels.begin(), pixels.end());
  std::string xyz;
  for (int i = 0; i < 200; ++i) xyz += "xyz";
  const struct {
    const char* name;
    Bytes data;
  } seeds[] = {
      {"aaaa", Bytes{'a', 'a', 'a', 'a'}},
      {"abc", Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
      {"zeros", Bytes(600, 0)},
      {"xyz", Bytes(xyz.begin(), xyz.end())},
      {"text", Text(3000)},
      {"records", Records(2000)},
      {"pixels", Pixels(4096)},
      {"slide", mixed},
  };
  for (const auto& seed : seeds) {
    void* out = nullptr;
    std::uint32_t length = 0;
    // A seed that does not encode to LW_OK stops the program with 1, so every seed must compress.
    if (LW_MemoryEncode(seed.data.data(), std::uint32_t(seed.data.size()), &out, &length, nullptr, 0) != LW_OK) {
      std::fprintf(stderr, "%s does not compress\n", seed.name);
      return 1;
    }
    // The container is copied before LW_Free releases the encoder's buffer.
    const Bytes container(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + length);
    LW_Free(out);
    const std::string base = folder + "/" + seed.name;
    // The same container is written under modes 0 and 1, and the plain data under mode 2.
    if (!Write(base + "-container", 0, container) || !Write(base + "-fitted", 1, container) ||
        !Write(base + "-data", 2, seed.data)) {
      std::fprintf(stderr, "cannot write in %s\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}
