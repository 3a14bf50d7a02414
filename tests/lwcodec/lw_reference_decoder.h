// The decoder of the stream format written plainly, bit by bit, as a yardstick for
// the library's tuned one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::test {

struct ReferenceDecoded {
  std::uint32_t status = 0;       // as LW_MemoryDecode answers
  std::vector<std::uint8_t> bytes;  // the N bytes on status 0
  std::uint32_t messages = 0;     // progress messages a window would have had
};

// Reads only the `length` bytes at `container`.
ReferenceDecoded ReferenceDecode(const std::uint8_t* container, std::size_t length);

}  // namespace qv::test
