// The encoder's algorithm written plainly, as a yardstick for the library's.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::test {

// The whole container (header, table, stream) for `data`, also when the stream is
// not smaller than the data.
std::vector<std::uint8_t> ReferenceEncode(const std::vector<std::uint8_t>& data);

}  // namespace qv::test
