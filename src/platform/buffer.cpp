#include "platform/buffer.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace qv {

#ifdef _WIN32
// Windows has no aligned_alloc whose memory std::free takes back, and large pages
// need a privilege users do not have: plain heap memory.
void* Buffer::Allocate(std::size_t size) { return std::malloc(size ? size : 1); }
#else
void* Buffer::Allocate(std::size_t size) {
  constexpr std::size_t kHuge = 2u << 20;
  if (size < 2 * kHuge) return std::malloc(size ? size : 1);
  const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, rounded);
  if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}
#endif

}  // namespace qv
