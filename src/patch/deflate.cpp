#include "patch/deflate.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>

namespace qv {
namespace {

constexpr int kDeflateLevel = 6;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

std::vector<std::uint8_t> DeflateBytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> packed;
  if (bytes.empty()) return packed;
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(kDeflateLevel));
  if (!c) return packed;
  // A bound below the input's length: output that would not be smaller fails.
  packed.resize(bytes.size() - 1);
  const std::size_t n = packed.empty() ? 0
                                       : libdeflate_deflate_compress(c.get(), bytes.data(), bytes.size(),
                                                                     packed.data(), packed.size());
  packed.resize(n);
  return packed;
}

bool InflateBytes(std::span<const std::uint8_t> packed, std::uint64_t length, std::vector<std::uint8_t>& out) {
  if (length > packed.size() * kMaxInflateRatio + 64 || length > SIZE_MAX / 2) return false;
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  if (!d) return false;
  out.resize(std::size_t(length));
  std::size_t got = 0;
  return libdeflate_deflate_decompress(d.get(), packed.data(), packed.size(), out.data(), out.size(), &got) ==
             LIBDEFLATE_SUCCESS &&
         got == length;
}

}  // namespace qv
