#include "patch/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <new>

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
  out.clear();
  if (length > packed.size() * kMaxInflateRatio + 64 || length > SIZE_MAX / 2) return false;
  // Inflated in pieces, the buffer growing only as real output arrives: a stream
  // that claims much and gives little never has the claim allocated, and one that
  // gives more than it claims stops at the claim.
  constexpr std::size_t kPiece = std::size_t(1) << 20;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  std::size_t got = 0, in = 0;
  int status = Z_OK;
  std::uint8_t probe = 0;  // room for one byte past the claim, to tell a longer stream
  try {
    while (status != Z_STREAM_END) {
      if (got == out.size()) {
        if (got == length) {
          // Full: the stream must end here, with no more output.
          z.next_out = &probe;
          z.avail_out = 1;
        } else {
          out.resize(got + std::size_t(std::min<std::uint64_t>(kPiece, length - got)));
        }
      }
      if (got < out.size()) {
        z.next_out = out.data() + got;
        z.avail_out = static_cast<uInt>(out.size() - got);
      }
      const std::size_t avail = std::min<std::size_t>(packed.size() - in, kPiece);
      z.next_in = const_cast<Bytef*>(packed.data() + in);
      z.avail_in = static_cast<uInt>(avail);
      const uInt outBefore = z.avail_out;
      status = inflate(&z, Z_NO_FLUSH);
      in += avail - z.avail_in;
      if (got == out.size()) {
        if (z.avail_out == 0) return false;  // more bytes than claimed
      } else {
        got += outBefore - z.avail_out;
      }
      if (status == Z_BUF_ERROR && avail == 0) return false;  // cut short
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  // The whole stream used, exactly the length claimed.
  return got == length && in == packed.size() && out.size() == length;
}

}  // namespace qv
