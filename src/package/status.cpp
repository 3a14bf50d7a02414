/*
 * Turns failures into Status values and shows a Report through the Ui in its order;
 * AllocBlockBuffer pairs an allocation with the status that tells of its failure.
 */
#include "package/status.h"

#include <cinttypes>
#include <cstdio>

#include "text/translate.h"

namespace qv {

void Tell(Ui& ui, const Report& report) {
  // Statuses without text are skipped, so an Ok status with no outcome shows nothing.
  for (const Status& status : report)
    if (!status.text.empty()) ui.ShowMessage(status.text, status.caption);
}

Status AllocFailure(std::uint64_t size, std::string subject) {
  char text[96];
  // The size follows the translated prefix; snprintf cuts the text at 95 bytes.
  std::snprintf(text, sizeof text, "%s%.8" PRIX64, Tr("申请虚拟内存出错！\r\n申请大小："), size);
  return {StatusCode::NoMemory, text, std::move(subject)};
}

Buffer AllocBlockBuffer(std::uint64_t size, Report& report, bool zeroed) {
  Buffer b = Buffer::TryAllocate(size, zeroed);
  if (!b) report.push_back(AllocFailure(size));
  return b;
}

}  // namespace qv
