// Fuzz target for the package index reader. The first byte says whether the run
// read a big-endian package before; the rest is "DATA0.VLK", read from a scratch
// file as the tool reads it. Checked besides the sanitizers: the byte order is this
// index's own, the records read are the whole records of the file, each lies in
// exactly one data file, the data file names stay beside the index, and the index
// file is not changed.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "package/byte_order.h"
#include "package/package_index.h"
#include "package/store.h"
#include "platform/files.h"

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  const bool knownBig = data[0] & 1;
  ++data;
  --size;
  const auto& folder = ScratchFolder("package_index");
  const auto path = folder / "DATA0.VLK";
  WriteFile(path, data, size);

  QuietUi ui;
  Store store(ui, DefaultFileSystem(), folder);
  store.packageBigEndian = knownBig;
  ReadPackageIndex(store, path);
  const PackageIndex& index = store.packageIndex;

  const std::size_t records = size < 64 ? 0 : (size - 32) / 32;
  // Every index decides its own order, whatever the run read before.
  Expect(store.packageBigEndian == (records >= 1 && LoadLE64(data + 40) > 0x100000000ull),
         "the byte order is not this index's own");
  Expect(index.entries.size() <= records, "more records than the file holds");
  Expect(index.entries.size() == records || ui.messages > 0, "records dropped without a message");
  Expect(index.dataFileCount >= (records ? 1 : 0) && index.dataFileCount <= kMaxDataFiles,
         "data file count out of range");
  std::size_t listed = 0;
  for (const auto& list : index.fileEntries) listed += list.size();
  Expect(listed == index.entries.size(), "per-file lists disagree with the index");

  Expect(!DataFileOfBlock(index, 0) && !DataFileOfBlock(index, index.blockCount() + 1),
         "a block outside the index has a data file");
  for (int n = 1; n <= index.blockCount(); ++n) {
    const auto k = DataFileOfBlock(index, n);
    Expect(k && *k >= 0 && *k < index.dataFileCount, "a block without a data file");
  }
  for (int k = 0; k < kMaxDataFiles; ++k) {
    const auto name = DataFileName(index, k);
    Expect(name.parent_path() == folder, "a data file outside the index's folder");
    Expect(name.filename() == "DATA" + std::to_string(k + 1) + ".VLK", "a data file name out of pattern");
  }

  const Bytes after = ReadFile(path);
  Expect(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0),
         "the index file was changed");
  return 0;
}
