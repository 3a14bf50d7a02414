#include "package/alloc.h"

#include <cinttypes>
#include <cstdio>

#include "platform/ui.h"
#include "text/translate.h"

namespace qv {

void ShowAllocFailure(Ui& ui, std::uint64_t size) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%.8" PRIX64, Tr("申请虚拟内存出错！\r\n申请大小："), size);
  ui.Tell(text);
}

Buffer AllocBlockBuffer(Ui& ui, std::uint64_t size, bool zeroed) {
  Buffer b = Buffer::TryAllocate(size, zeroed);
  if (!b) ShowAllocFailure(ui, size);
  return b;
}

}  // namespace qv
