// What the code below the model has to tell the user, as values: a status carries
// the text of record, the caption of its box and the block or file it concerns;
// the front ends show it (the window as a box, the command line as a line). An
// operation that may have several things to tell returns a Report, in the order
// they arose, and its caller shows the report where it stands in its own steps,
// so the user sees the same boxes in the same order as if each had been shown at
// once.
//
// Texts are UTF-8, in the form of record (the Ui translates them when it shows
// them); a text put together from pieces is translated by whoever puts it
// together.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/buffer.h"
#include "platform/ui.h"

namespace qv {

enum class StatusCode {
  Ok,         // nothing went wrong; the text, if any, is an outcome to tell
  NoMemory,   // a buffer could not be had
  Refused,    // an input (file, folder, block) cannot be used
  Cancelled,  // the user chose nothing
  Failed,     // reading or writing failed
};

struct Status {
  StatusCode code = StatusCode::Ok;
  std::string text;                     // the text of record, as shown
  std::string subject;                  // the block or file it concerns; empty for none
  std::string caption = kProgramTitle;  // the box's caption

  bool ok() const { return code == StatusCode::Ok; }
};

// What an operation has to tell, in order.
using Report = std::vector<Status>;

// Shows every status of `report` that has a text, in order, as a box with its
// caption.
void Tell(Ui& ui, const Report& report);

// The status of a failed allocation of `size` bytes: "申请虚拟内存出错！\r\n申请大小：%.8X"
// with the size as eight upper-case hexadecimal digits.
Status AllocFailure(std::uint64_t size, std::string subject = {});

// A buffer of `size` bytes, contents not cleared (or cleared when `zeroed`). On
// failure appends AllocFailure(size) to `report` and gives an empty buffer.
Buffer AllocBlockBuffer(std::uint64_t size, Report& report, bool zeroed = false);

}  // namespace qv
