#include "package/lwc_container.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

constexpr char kMeasureSymbol[] = "LW_MemoryEncodeLength";
constexpr std::uint64_t kGrowthStep = 256;

bool EnsureCodec(Store& store, bool needEncode) {
  if (!store.codec.decode) BindCodecLibrary(store);
  const bool ready = store.codec.decode && store.codec.release && (!needEncode || store.codec.encode);
  if (!ready && !store.codec.missingReported) {
    store.codec.missingReported = true;
    store.ui().Tell(kCodecMissingText);
  }
  return ready;
}

// Content followed by zero bytes, grown on demand: what an incompressible block
// gains before it packs.
class ZeroPadded {
 public:
  explicit ZeroPadded(std::span<const std::uint8_t> content) : content_(content) {}

  // The first `length` bytes (the content, then zeros); null when no buffer.
  const std::uint8_t* Bytes(Ui& ui, std::uint64_t length) {
    if (length <= content_.size()) return content_.data();
    if (grown_.size() < length) {
      // Room for a few more steps, so that a search does not copy every time.
      Buffer bigger = AllocBlockBuffer(ui, std::min<std::uint64_t>(length + length / 8, UINT32_MAX), true);
      if (!bigger) return nullptr;
      std::memcpy(bigger.data(), content_.data(), content_.size());
      grown_ = std::move(bigger);
    }
    return grown_.data();
  }

 private:
  std::span<const std::uint8_t> content_;
  Buffer grown_;
};

// How many 256-byte zero steps the packing loop (grow the content by 256 zero
// bytes until its stream is smaller than its input) stops at, found from the
// stream lengths the codec reports instead of by encoding every step. Appended
// zeros cost a few bits per 256 bytes, so the stream length hardly moves with the
// step: each guess jumps to the first step whose input is longer than the last
// measured stream, which lands on the answer or next to it, and the steps right
// below a success are then tried until one fails. Nothing when a step cannot be
// measured or no step below 4 GiB packs.
std::optional<std::uint64_t> FindGrowthSteps(Ui& ui, ZeroPadded& input, std::uint64_t length,
                                             LW_MemoryEncodeLengthFn measure) {
  std::map<std::uint64_t, std::uint64_t> streams;  // step -> measured stream length
  auto streamAt = [&](std::uint64_t step) -> std::optional<std::uint64_t> {
    if (auto known = streams.find(step); known != streams.end()) return known->second;
    const std::uint64_t n = length + step * kGrowthStep;
    const std::uint8_t* bytes = input.Bytes(ui, n);
    std::uint64_t stream = 0;
    if (!bytes || measure(bytes, std::uint32_t(n), &stream) != 0) return std::nullopt;
    return streams[step] = stream;
  };
  auto packs = [&](std::uint64_t step, std::uint64_t stream) { return stream < length + step * kGrowthStep; };

  std::uint64_t step = 0;
  for (;;) {
    const auto stream = streamAt(step);
    if (!stream) return std::nullopt;
    if (packs(step, *stream)) break;
    const std::uint64_t needed = (*stream + 1 > length) ? (*stream + 1 - length + kGrowthStep - 1) / kGrowthStep : 0;
    step = std::max(step + 1, needed);
    if (length + step * kGrowthStep > UINT32_MAX) return std::nullopt;
  }
  while (step > 0 && !streams.count(step - 1)) {
    const auto below = streamAt(step - 1);
    if (!below) return std::nullopt;
    if (!packs(step - 1, *below)) break;
    --step;
  }
  return step;
}

}  // namespace

void BindCodecLibrary(Store& store) {
  CodecBinding& codec = store.codec;
  if (!codec.library) {
    codec.library = DynamicLibrary::Open(PathToUtf8(store.toolFolder / "Plugins" / kCodecLibraryName));
    if (!codec.library) return;
  }
  codec.decode = reinterpret_cast<LW_MemoryDecodeFn>(codec.library->Symbol(kCodecDecodeSymbol));
  codec.encode = reinterpret_cast<LW_MemoryEncodeFn>(codec.library->Symbol(kCodecEncodeSymbol));
  codec.release = reinterpret_cast<LW_FreeFn>(codec.library->Symbol(kCodecFreeSymbol));
  codec.measure = reinterpret_cast<LW_MemoryEncodeLengthFn>(codec.library->Symbol(kMeasureSymbol));
}

Unpacked UnpackLwc(Store& store, std::span<const std::uint8_t> bytes) {
  Unpacked result;
  result.kind = kLwc;
  if (!EnsureCodec(store, false)) {
    result.status = UnpackStatus::CodecMissing;
    return result;
  }
  if (bytes.size() < kLwcHeaderSize) {
    result.status = UnpackStatus::Damaged;
    return result;
  }
  const std::uint64_t expected = LoadLE32(bytes.data() + 4);
  const std::uint64_t whole = std::uint64_t(LoadLE32(bytes.data() + 8)) + kLwcHeaderSize + kLwcTableSize;
  if (whole > bytes.size() || whole > UINT32_MAX) {
    result.status = UnpackStatus::Damaged;
    return result;
  }
  void* decoded = nullptr;
  std::uint32_t decodedLength = std::uint32_t(expected);
  if (store.codec.decode(bytes.data(), std::uint32_t(whole), &decoded, &decodedLength, nullptr, 0) != 0) {
    result.status = UnpackStatus::Damaged;
    return result;
  }
  // The content is at least as long as the container, the tail zero: the game's
  // reader sizes its buffer that way and some blocks rely on it.
  const std::uint64_t contentLength = std::max<std::uint64_t>(decodedLength, whole);
  result.buffer = AllocBlockBuffer(store.ui(), contentLength + 4096, true);
  if (!result.buffer) {
    store.codec.release(decoded);
    result.status = UnpackStatus::NoMemory;
    return result;
  }
  if (decodedLength) std::memcpy(result.buffer.data(), decoded, decodedLength);
  store.codec.release(decoded);
  result.content = {result.buffer.data(), std::size_t(contentLength)};
  return result;
}

Packed PackLwc(Store& store, std::span<const std::uint8_t> content) {
  Packed result;
  result.ok = false;
  if (!EnsureCodec(store, true) || content.empty() || content.size() > UINT32_MAX) return result;
  ZeroPadded input(content);
  const std::uint64_t length = content.size();

  // Incompressible content grows by 256 zero bytes per step until its stream is
  // smaller than its input. When the first try fails and the codec can measure,
  // the step is found first, so the loop then succeeds at once; without it every
  // step is tried.
  void* container = nullptr;
  std::uint32_t containerLength = 0;
  // A store of a worker thread has the entry point without the library.
  auto measure = store.codec.measure ? store.codec.measure
                                     : reinterpret_cast<LW_MemoryEncodeLengthFn>(
                                           store.codec.library ? store.codec.library->Symbol(kMeasureSymbol) : nullptr);
  bool searched = false;
  for (std::uint64_t step = 0;; ++step) {
    const std::uint64_t n = length + step * kGrowthStep;
    if (n > UINT32_MAX) return result;
    const std::uint8_t* bytes = input.Bytes(store.ui(), n);
    if (!bytes) return result;
    const std::uint32_t status = store.codec.encode(bytes, std::uint32_t(n), &container, &containerLength, nullptr, 0);
    if (status == 0) break;
    if (status != 1) return result;
    if (measure && !searched) {
      searched = true;
      if (auto found = FindGrowthSteps(store.ui(), input, length, measure); found && *found > step)
        step = *found - 1;
    }
  }
  result.buffer = AllocBlockBuffer(store.ui(), std::uint64_t(containerLength) + 256);
  if (!result.buffer) {
    store.codec.release(container);
    return result;
  }
  std::memcpy(result.buffer.data(), container, containerLength);
  store.codec.release(container);
  result.stored = {result.buffer.data(), containerLength};
  result.ok = true;
  return result;
}

}  // namespace qv
