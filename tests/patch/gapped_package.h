// A package whose data files hold bytes no record uses, as a package edited by
// other tools may look: restoring it byte for byte must bring those back too.
#pragma once

#include "package_builder.h"

namespace qv::test {

inline Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 7);
  return b;
}

// Two data files whose records leave gaps of 0xEE bytes, data file 1 ending in
// 999 bytes of 0xDD after its last record. Blocks 1-3 in DATA1.VLK, 4-5 in
// DATA2.VLK; block n holds Filled(size, n).
inline void WriteGappedPackage(const std::filesystem::path& folder, bool big = false) {
  std::vector<IndexEntry> records;
  Bytes data1 = Filled(300, 1), data2;
  auto add = [&records](Bytes& data, const Bytes& block, std::size_t gapAfter) {
    records.push_back({data.size(), block.size(), block.size(), 0x5000 + records.size()});
    data.insert(data.end(), block.begin(), block.end());
    data.insert(data.end(), gapAfter, 0xEE);
  };
  records.push_back({0, 300, 300, 0x5000});  // block 1 at 0 would start data file 1 anyway
  data1.insert(data1.end(), 13, 0xEE);
  add(data1, Filled(500, 2), 77);
  add(data1, Filled(64, 3), 0);
  data1.insert(data1.end(), 999, 0xDD);
  records.push_back({0, 200, 200, 0x6000});  // offset 0: starts DATA2.VLK
  data2 = Filled(200, 4);
  data2.insert(data2.end(), 5, 0xEE);
  add(data2, Filled(1000, 5), 3);
  WriteBytes(folder / "DATA1.VLK", data1);
  WriteBytes(folder / "DATA2.VLK", data2);
  WriteBytes(folder / "DATA0.VLK", IndexImage(records, big));
}

}  // namespace qv::test
