// Fuzz target for the patch file reader. The first byte's low bit asks the target
// to put the right body length and hash into the header before reading, so that
// mutations reach the manifest and entries behind the hash check. Checked besides
// the sanitizers: a patch read has its entries in rising block order within the
// game's count, each entry's bytes match their hash, and writing it again gives a
// file that reads back to the same entries. Entries stating more than the limits
// are refused before inflating, so no input makes the reader hold more than them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "package/byte_order.h"
#include "patch/patch_file.h"

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const bool rehash = data[0] & 1;
  std::vector<std::uint8_t> file(data + 1, data + size);
  if (rehash && file.size() >= kPatchHeaderLength) {
    StoreLE64(file.data() + 16, file.size() - kPatchHeaderLength);
    const Sha256Digest d = Sha256Of(std::span<const std::uint8_t>(file).subspan(kPatchHeaderLength));
    std::memcpy(file.data() + 32, d.data(), d.size());
  }
  // Entries may state up to 64 MiB together: a megabyte of deflated zeros states a
  // gigabyte, and the smoke run holds this target to a small memory limit.
  const PatchReadResult r = ReadPatch(file, PatchLimits{UINT32_MAX, std::uint64_t(64) << 20});
  Expect(r.ok == (r.refusal == nullptr), "a result both read and refused");
  if (!r.ok) return 0;

  std::uint32_t previous = 0;
  for (const PatchEntry& e : r.patch.entries) {
    Expect(e.block > previous && e.block <= r.patch.manifest.gameBlockCount, "entry out of order or range");
    Expect(Sha256Of(e.bytes) == e.replacement, "entry bytes not matching their hash");
    previous = e.block;
  }
  const PatchReadResult again = ReadPatch(WritePatch(r.patch), PatchLimits{UINT32_MAX, std::uint64_t(64) << 20});
  Expect(again.ok, "a patch written again is refused");
  Expect(again.patch.entries.size() == r.patch.entries.size(), "entries lost in a round trip");
  for (std::size_t i = 0; i < again.patch.entries.size(); ++i)
    Expect(again.patch.entries[i].bytes == r.patch.entries[i].bytes, "entry bytes changed in a round trip");
  return 0;
}
