// Fuzz target for block containers: UnpackBlock on any bytes ("zp1", "LWC" or
// stored). The first byte: bit 0 a big-endian package, bit 1 the codec library is
// missing, bit 2 pack what unpacked again (below). The rest is the stored block,
// in a buffer of exactly its size.
//
// Checked besides the sanitizers: the input is never changed; a refusal hands out
// nothing; stored bytes come back as themselves; unpacked content lies in the
// handed-out buffer. With bit 2, content that unpacked is packed again with the
// same kind and must unpack to the same bytes (an "LWC" content may gain the zero tail the
// container adds).
#include <cstdint>
#include <cstring>
#include <vector>

#define QV_FUZZ_LINKED_CODEC
#include "fuzz_support.h"
#include "package/block_compression.h"
#include "package/store.h"
#include "platform/files.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

// Round trips re-encode the content; beyond this they only cost time.
constexpr std::size_t kLargestRoundTrip = 16u << 10;

bool Inside(std::span<const std::uint8_t> part, const Buffer& buffer) {
  if (part.empty()) return true;
  return part.data() >= buffer.data() && part.data() + part.size() <= buffer.data() + buffer.size();
}

void RoundTrip(Store& store, std::span<const std::uint8_t> content, std::uint32_t kind) {
  if (content.empty() || content.size() > kLargestRoundTrip) return;
  Packed packed = PackBlock(store, content, kind);
  Expect(packed.ok, "content that unpacked does not pack again");
  const std::vector<std::uint8_t> stored(packed.stored.begin(), packed.stored.end());
  Unpacked again = UnpackBlock(store, stored);
  Expect(again.status == UnpackStatus::Ok && again.kind == kind, "a packed block does not unpack");
  Expect(again.content.size() >= content.size() &&
             std::memcmp(again.content.data(), content.data(), content.size()) == 0,
         "a packed block unpacks to other bytes");
  for (std::size_t i = content.size(); i < again.content.size(); ++i)
    Expect(kind == kLwc && again.content[i] == 0, "an unpacked block grew by other than zeros");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  const std::uint8_t flags = data[0];
  const std::vector<std::uint8_t> input(data + 1, data + size);
  const std::vector<std::uint8_t> copy = input;

  QuietUi ui;
  Store store(ui, DefaultFileSystem(), ScratchFolder("unpack_block"));
  store.packageBigEndian = flags & 1;
  if (flags & 2)
    store.codec.missingReported = false;  // nothing bound: "LWC" must be refused
  else
    BindLinkedCodec(store);
  // Nothing is loaded from the tool folder: the scratch folder has no Plugins.

  Unpacked u = UnpackBlock(store, input);
  Expect(input == copy, "the stored bytes were changed");
  const std::uint32_t detected = DetectContainerKind(store, input);
  if (u.status != UnpackStatus::Ok) {
    Expect(u.content.empty(), "a refused block handed out content");
    Expect(detected != kStored, "stored bytes were refused");
    if (u.status == UnpackStatus::CodecMissing) Expect(ui.messages == 1, "a missing codec was not told once");
    return 0;
  }
  if (u.kind == kStored) {
    Expect(u.content.data() == input.data() && u.content.size() == input.size(),
           "stored bytes did not come back as themselves");
    return 0;
  }
  Expect(u.kind == detected, "unpacked as another kind than detected");
  Expect(Inside(u.content, u.buffer), "content outside its buffer");
  const std::vector<std::uint8_t> content(u.content.begin(), u.content.end());
  if (flags & 4) RoundTrip(store, content, u.kind);
  return 0;
}
