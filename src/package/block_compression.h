// Block containers: how a block (or a container node inside one) is stored.
//
//   kind 0  stored: the content itself
//   kind 1  "LWC":  one stream of the LW codec (done by the codec library)
//   kind 2  "zp1":  the content cut into chunks of 256 KiB, each a zlib stream
//
// "zp1" layout (32-bit fields in the package byte order):
//   0 magic 0x0031707A, 4 unpacked size U, 8 chunk size C, 12 chunk count N,
//   16 chunk table (N stored lengths T), header area 2048 bytes (N <= 508), chunks.
//   A chunk whose table entry T equals its first word L + 4 is deflated: L, then L
//   bytes of zlib stream, padded to a multiple of 128; any other chunk is T raw bytes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/buffer.h"

namespace qv {

struct Store;

enum ContainerKind : std::uint32_t { kStored = 0, kLwc = 1, kZp1 = 2 };

inline constexpr std::uint32_t kZp1Magic = 0x0031707A;
inline constexpr std::uint32_t kZp1ChunkSize = 0x40000;
inline constexpr std::uint32_t kZp1HeaderSize = 2048;
inline constexpr std::uint32_t kZp1MaxChunks = (kZp1HeaderSize - 16) / 4;
// Bytes past the content in the buffer of an unpacked "zp1" container; their
// values are unspecified (the caller clears what it needs).
inline constexpr std::uint32_t kUnpackedSpare = 256;

enum class UnpackStatus {
  Ok,
  Damaged,       // fields point outside the bytes, or claim more than they can give
  NoMemory,      // the user has been told
  CodecMissing,  // "LWC" while the codec library cannot be had; the user has been told once
};

struct Unpacked {
  UnpackStatus status = UnpackStatus::Ok;
  std::uint32_t kind = kStored;
  // The content. For kind 0 it is the input bytes themselves; for kinds 1 and 2 it
  // lies in `buffer`, which the caller then owns. Empty whenever status is not Ok:
  // the caller keeps the stored bytes as they are.
  std::span<const std::uint8_t> content;
  Buffer buffer;
};

struct Packed {
  bool ok = true;
  // For kinds 1 and 2 the stored form lies in `buffer`; for any other kind `stored`
  // is the content itself. An empty content of kind 2 gives no buffer and length 0.
  std::span<const std::uint8_t> stored;
  Buffer buffer;
};

// Container kind of stored bytes, from their first three bytes. A "zp1" container is
// also recognised by the value 0x0031707A in the package byte order, so that blocks
// this tool packs into a big-endian package (00 31 70 7A) read back.
std::uint32_t DetectContainerKind(const Store& store, std::span<const std::uint8_t> bytes);

// Never releases or changes `bytes`. A "zp1" container shorter than 2048 bytes is
// handed back as stored bytes (kind 0) unchanged.
Unpacked UnpackBlock(Store& store, std::span<const std::uint8_t> bytes);

// Packs content back into the form `kind` names. Never releases or changes `content`.
Packed PackBlock(Store& store, std::span<const std::uint8_t> content, std::uint32_t kind);

// The "zp1" halves of the two above. UnpackZp1 shows "解压后大小与设定不一致！" when
// the chunks give a total other than U and still hands out U bytes (zero past what
// the chunks gave); PackZp1 shows "zlib压缩错误" when a chunk cannot be deflated.
// PackZp1 deflates the chunks on up to `threads` threads (0: one per core), the
// calling thread among them, started for this call and ended before it returns;
// the bytes are the same for any number. Both may be called from several threads
// at once with stores of their own.
Unpacked UnpackZp1(Store& store, std::span<const std::uint8_t> bytes);
Packed PackZp1(Store& store, std::span<const std::uint8_t> content, unsigned threads = 0);

}  // namespace qv
