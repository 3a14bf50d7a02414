// A failed allocation of a block, content or header buffer told at once through a
// Ui: the form of AllocBlockBuffer (package/status.h, which gives the failure as a
// status) for the callers that still tell their failures as they meet them.
#pragma once

#include <cstdint>

#include "platform/buffer.h"

namespace qv {

class Ui;

inline constexpr const char kIndexReadFailedText[] = "索引文件读取失败！";

// Shows "申请虚拟内存出错！\r\n申请大小：%.8X" with `size`.
void ShowAllocFailure(Ui& ui, std::uint64_t size);

// A buffer of `size` bytes, contents not cleared (or cleared when `zeroed`). On
// failure shows the message above and gives an empty buffer.
Buffer AllocBlockBuffer(Ui& ui, std::uint64_t size, bool zeroed = false);

}  // namespace qv
