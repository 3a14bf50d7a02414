// Reading and writing the little-endian fields of the tool's own files (patch
// files, the originals store). ByteCursor checks the bytes left before every read.
// Thread-safety: plain values; one thread per object.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "package/byte_order.h"
#include "patch/sha256.h"

namespace qv {

// Each read either takes all its bytes and returns true, or returns false; the bytes are borrowed
// and must outlive the cursor.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Cannot wrap below zero: at_ only grows by amounts checked against left() first.
  std::uint64_t left() const { return bytes_.size() - at_; }
  std::uint64_t at() const { return at_; }
  bool U8(std::uint8_t& v) { return Take(&v, 1); }
  bool U32(std::uint32_t& v) {
    std::uint8_t b[4];
    if (!Take(b, 4)) return false;
    v = LoadLE32(b);
    return true;
  }
  bool U64(std::uint64_t& v) {
    std::uint8_t b[8];
    if (!Take(b, 8)) return false;
    v = LoadLE64(b);
    return true;
  }
  bool Digest(Sha256Digest& d) { return Take(d.data(), d.size()); }
  // A 32-bit little-endian count, then that many bytes: 03 00 00 00 'a' 'b' 'c' gives "abc" and
  // advances 7. A count beyond what is left gives false with the count already taken.
  bool String(std::string& s) {
    std::uint32_t n = 0;
    if (!U32(n) || n > left()) return false;
    s.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return true;
  }
  // The result views the cursor's own bytes, not a copy.
  bool Span(std::uint64_t n, std::span<const std::uint8_t>& out) {
    if (n > left()) return false;
    out = bytes_.subspan(std::size_t(at_), std::size_t(n));
    at_ += n;
    return true;
  }

 private:
  bool Take(void* p, std::size_t n) {
    if (n > left()) return false;
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
};

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreLE32(b, v);
  out.insert(out.end(), b, b + 4);
}
inline void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  std::uint8_t b[8];
  StoreLE64(b, v);
  out.insert(out.end(), b, b + 8);
}
inline void PutBytes(std::vector<std::uint8_t>& out, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
// Writes the layout that String reads back.
inline void PutString(std::vector<std::uint8_t>& out, const std::string& s) {
  PutU32(out, std::uint32_t(s.size()));
  PutBytes(out, s.data(), s.size());
}

}  // namespace qv
