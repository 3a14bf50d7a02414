#include "package/lwc_container.h"

#include <cstring>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"

namespace qv {
namespace {

constexpr char kCodecMissingText[] = "LWC解码库加载失败，无法读写LWC数据块！";

bool EnsureCodec(Store& store, bool needEncode) {
  if (!store.codec.decode) BindCodecLibrary(store);
  const bool ready = store.codec.decode && store.codec.release && (!needEncode || store.codec.encode);
  if (!ready && !store.codec.missingReported) {
    store.codec.missingReported = true;
    store.ui().Tell(kCodecMissingText);
  }
  return ready;
}

}  // namespace

void BindCodecLibrary(Store& store) {
  CodecBinding& codec = store.codec;
  if (!codec.library) {
    codec.library = DynamicLibrary::Open((store.toolFolder / "Plugins" / kCodecLibraryName).string());
    if (!codec.library) return;
  }
  codec.decode = reinterpret_cast<LW_MemoryDecodeFn>(codec.library->Symbol("LW_MemoryDecode"));
  codec.encode = reinterpret_cast<LW_MemoryEncodeFn>(codec.library->Symbol("LW_MemoryEncode"));
  codec.release = reinterpret_cast<LW_FreeFn>(codec.library->Symbol("LW_Free"));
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
  result.buffer = AllocBlockBuffer(store.ui(), std::uint64_t(decodedLength) + 4096 + (contentLength - decodedLength), true);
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
  if (!EnsureCodec(store, true) || content.empty()) {
    result.ok = false;
    return result;
  }
  // Incompressible content grows by 256 zero bytes per try until its stream is
  // smaller than its input.
  std::uint64_t n = content.size();
  Buffer grown;
  const std::uint8_t* input = content.data();
  void* stream = nullptr;
  std::uint32_t streamLength = 0;
  for (;;) {
    std::uint32_t status = store.codec.encode(input, std::uint32_t(n), &stream, &streamLength, nullptr, 0);
    if (status == 0) break;
    if (status != 1 || n + 256 > UINT32_MAX) {
      result.ok = false;
      return result;
    }
    n += 256;
    if (grown.size() < n) {
      Buffer bigger = AllocBlockBuffer(store.ui(), n + 64 * 1024, true);
      if (!bigger) {
        result.ok = false;
        return result;
      }
      std::memcpy(bigger.data(), content.data(), content.size());
      grown = std::move(bigger);
      input = grown.data();
    }
  }
  result.buffer = AllocBlockBuffer(store.ui(), std::uint64_t(streamLength) + 256);
  if (!result.buffer) {
    store.codec.release(stream);
    result.ok = false;
    return result;
  }
  std::memcpy(result.buffer.data(), stream, streamLength);
  store.codec.release(stream);
  result.stored = {result.buffer.data(), streamLength};
  return result;
}

}  // namespace qv
