#include "platform/buffer.h"

#include <sys/mman.h>

namespace qv {

void* Buffer::Allocate(std::size_t size) {
  constexpr std::size_t kHuge = 2u << 20;
  if (size < 2 * kHuge) return std::malloc(size ? size : 1);
  const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, rounded);
  if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

}  // namespace qv
