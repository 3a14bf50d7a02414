/*
 * Wraps the report-giving AllocBlockBuffer so that any allocation failure is told through a Ui
 * before the empty buffer returns.
 */
#include "package/alloc.h"

#include "package/status.h"
#include "platform/ui.h"

namespace qv {

void ShowAllocFailure(Ui& ui, std::uint64_t size) { Tell(ui, {AllocFailure(size)}); }

Buffer AllocBlockBuffer(Ui& ui, std::uint64_t size, bool zeroed) {
  Report report;
  Buffer b = AllocBlockBuffer(size, report, zeroed);
  Tell(ui, report);
  return b;
}

}  // namespace qv
