#include "package/block_compression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/coder_pool.h"
#include "package/lwc_container.h"
#include "package/store.h"
#include "platform/cores.h"
#include "platform/worker_threads.h"

namespace qv {
namespace {

// Deflate cannot expand input by more than 1032:1 (a 258-byte match per 2 bits);
// used to refuse unpacked sizes that the chunks could never give.
constexpr std::uint64_t MaxInflated(std::uint64_t streamBytes) { return streamBytes * 1032 + 1032; }

// Level 6 matches zlib's default level in ratio; libdeflate writes standard zlib streams.
constexpr int kDeflateLevel = 6;

libdeflate_decompressor* MakeDecompressor() { return libdeflate_alloc_decompressor(); }
libdeflate_compressor* MakeCompressor() { return libdeflate_alloc_compressor(kDeflateLevel); }

using DecompressorPool = CoderPool<libdeflate_decompressor, MakeDecompressor, libdeflate_free_decompressor>;
using CompressorPool = CoderPool<libdeflate_compressor, MakeCompressor, libdeflate_free_compressor>;

DecompressorPool& Decompressors() {
  static DecompressorPool pool;
  return pool;
}

CompressorPool& Compressors() {
  static CompressorPool pool;
  return pool;
}

// Inflates one zlib stream into at most `capacity` bytes; gives the number of bytes
// written, as zlib's uncompress reports it (also for a damaged stream).
std::uint64_t InflateChunk(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                           std::size_t capacity) {
  std::size_t produced = 0;
  DecompressorPool::Lease lease(Decompressors());
  libdeflate_decompressor* d = lease.get();
  if (d && libdeflate_zlib_decompress(d, in, inLength, out, capacity, &produced) ==
               LIBDEFLATE_SUCCESS)
    return produced;
  // A stream that does not end cleanly: zlib says how far it got, which is what the
  // game's reader keeps.
  uLongf destLen = uLongf(capacity);
  ::uncompress(out, &destLen, in, uLong(inLength));
  return destLen;
}

struct Zp1Header {
  std::uint32_t unpacked, chunkSize, chunkCount;
};

}  // namespace

std::uint32_t DetectContainerKind(const Store& store, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3) return kStored;
  if (std::memcmp(bytes.data(), "LWC", 3) == 0) return kLwc;
  if (std::memcmp(bytes.data(), "zp1", 3) == 0) return kZp1;
  if (bytes.size() >= 4 && PackageOrder32(store.packageBigEndian, LoadLE32(bytes.data())) == kZp1Magic)
    return kZp1;
  return kStored;
}

Unpacked UnpackBlock(Store& store, std::span<const std::uint8_t> bytes) {
  switch (DetectContainerKind(store, bytes)) {
    case kZp1:
      return UnpackZp1(store, bytes);
    case kLwc:
      return UnpackLwc(store, bytes);
    default: {
      Unpacked u;
      u.content = bytes;
      return u;
    }
  }
}

Packed PackBlock(Store& store, std::span<const std::uint8_t> content, std::uint32_t kind) {
  if (kind == kZp1) return PackZp1(store, content);
  if (kind == kLwc) return PackLwc(store, content);
  Packed p;
  p.stored = content;
  return p;
}

Unpacked UnpackZp1(Store& store, std::span<const std::uint8_t> bytes) {
  Unpacked result;
  const std::uint64_t length = bytes.size();
  if (length < kZp1HeaderSize) {
    result.content = bytes;  // too short for the header area: the bytes stay as stored
    return result;
  }
  const bool big = store.packageBigEndian;
  auto field = [&](std::uint64_t at) { return PackageOrder32(big, LoadLE32(bytes.data() + at)); };
  const std::uint64_t U = field(4), C = field(8), N = field(12);
  result.kind = kZp1;
  if (N > kZp1MaxChunks) {
    result.status = UnpackStatus::Damaged;
    return result;
  }

  // First pass: every chunk must lie inside the bytes, and together they must be able
  // to give U bytes, before anything is allocated on the word of the header.
  std::uint64_t position = kZp1HeaderSize, reachable = 0;
  for (std::uint64_t i = 0; i < N; ++i) {
    const std::uint64_t T = field(16 + 4 * i);
    if (position + 4 <= length && T == std::uint64_t(field(position)) + 4) {
      const std::uint64_t L = T - 4;
      if (position + 4 + L > length) {
        result.status = UnpackStatus::Damaged;
        return result;
      }
      reachable += MaxInflated(L);
      position += RoundUp(L + 4, 128);
    } else {
      if (position > length || T > length - position) {
        result.status = UnpackStatus::Damaged;
        return result;
      }
      reachable += T;
      position += T;
    }
  }
  if (U > reachable) {
    result.status = UnpackStatus::Damaged;
    return result;
  }

  // Chunks may give more than U in total (a table that does not add up); up to
  // U + C bytes count as given, beyond that the container is refused. Only U bytes
  // are kept, so the buffer holds U and the spare bytes, and what a chunk gives past
  // them is counted but not kept.
  const std::uint64_t capacity = U + std::min<std::uint64_t>(C, kZp1ChunkSize);
  result.buffer = AllocBlockBuffer(store.ui(), U + kUnpackedSpare);
  if (!result.buffer) {
    result.status = UnpackStatus::NoMemory;
    return result;
  }
  std::uint8_t* out = result.buffer.data();
  const std::uint64_t kept = result.buffer.size();

  std::uint64_t sum = 0;
  position = kZp1HeaderSize;
  for (std::uint64_t i = 0; i < N; ++i) {
    const std::uint64_t T = field(16 + 4 * i);
    if (position + 4 <= length && T == std::uint64_t(field(position)) + 4) {
      const std::uint64_t L = T - 4;
      const std::uint64_t want = (i == N - 1) ? (U > sum ? U - sum : 0) : C;
      if (sum > capacity || want > capacity - sum) {  // would give more than U + C
        result.buffer = Buffer();
        result.status = UnpackStatus::Damaged;
        return result;
      }
      const std::uint8_t* stream = bytes.data() + position + 4;
      if (want <= kept - std::min(sum, kept)) {
        sum += InflateChunk(stream, std::size_t(L), out + sum, std::size_t(want));
      } else {
        // Only a table that does not add up gets here: the chunk is inflated aside,
        // and what lands inside the buffer is kept.
        Buffer aside = AllocBlockBuffer(store.ui(), std::max<std::uint64_t>(want, 1));
        if (!aside) {
          result.buffer = Buffer();
          result.status = UnpackStatus::NoMemory;
          return result;
        }
        const std::uint64_t given = InflateChunk(stream, std::size_t(L), aside.data(), std::size_t(want));
        if (sum < kept) std::memcpy(out + sum, aside.data(), std::size_t(std::min(given, kept - sum)));
        sum += given;
      }
      position += RoundUp(L + 4, 128);
    } else {
      if (sum > capacity || T > capacity - sum) {
        result.buffer = Buffer();
        result.status = UnpackStatus::Damaged;
        return result;
      }
      if (sum < kept) std::memcpy(out + sum, bytes.data() + position, std::size_t(std::min(T, kept - sum)));
      sum += T;
      position += T;
    }
  }
  if (sum != U) {
    store.ui().Tell("解压后大小与设定不一致！");
    if (sum < U) std::memset(out + sum, 0, std::size_t(U - sum));  // never hand out unset bytes
  }
  result.content = {out, std::size_t(U)};
  return result;
}

Packed PackZp1(Store& store, std::span<const std::uint8_t> content, unsigned threads) {
  Packed result;
  const std::uint64_t length = content.size();
  if (length == 0) {
    result.ok = false;
    return result;
  }
  const std::uint64_t N = (length + kZp1ChunkSize - 1) / kZp1ChunkSize;
  if (N > kZp1MaxChunks) {  // more than 127 MiB does not fit the chunk table
    result.ok = false;
    return result;
  }
  auto chunkLength = [&](std::uint64_t i) {
    return std::size_t(std::min<std::uint64_t>(kZp1ChunkSize, length - i * kZp1ChunkSize));
  };
  // Each chunk is first deflated at its worst-case place (`room` the bound of its
  // stream), then the chunks are moved down into their places one after another:
  // a chunk's place never lies after its worst-case place, so nothing is
  // overwritten before it has moved.
  std::vector<std::uint64_t> worstAt(static_cast<std::size_t>(N) + 1);
  std::vector<std::size_t> room(static_cast<std::size_t>(N)), written(static_cast<std::size_t>(N));
  worstAt[0] = kZp1HeaderSize;
  CompressorPool::Lease lease(Compressors());
  libdeflate_compressor* own = lease.get();
  for (std::uint64_t i = 0; i < N; ++i) {
    room[i] = libdeflate_zlib_compress_bound(own, chunkLength(i));
    worstAt[i + 1] = worstAt[i] + RoundUp(room[i] + 4, 128);
  }
  result.buffer = AllocBlockBuffer(store.ui(), std::max(worstAt[N], length + 8192));
  if (!result.buffer) {
    result.ok = false;
    return result;
  }
  std::uint8_t* out = result.buffer.data();

  // The chunks are independent streams: they are deflated on several threads, each
  // with its own compressor, which gives the same bytes as one thread.
  std::atomic<std::uint64_t> nextChunk{0};
  auto deflateChunks = [&](libdeflate_compressor* compressor) {
    for (std::uint64_t i; (i = nextChunk.fetch_add(1)) < N;) {
      written[i] = compressor ? libdeflate_zlib_compress(compressor, content.data() + i * kZp1ChunkSize,
                                                         chunkLength(i), out + worstAt[i] + 4, room[i])
                              : 0;
    }
  };
  if (threads == 0) threads = UsableCores();
  // A helper borrows a compressor from the pool and gives it back before it ends,
  // so no per-thread state outlives the call. With fewer helpers (refused by the
  // system) this thread deflates what they do not.
  WorkerThreads helpers;
  helpers.Start(unsigned(std::min<std::uint64_t>(threads, N) - 1), [&](unsigned) {
    CompressorPool::Lease mine(Compressors());
    deflateChunks(mine.get());
  });
  deflateChunks(own);
  helpers.Join();

  const bool big = store.packageBigEndian;
  auto put = [&](std::uint64_t at, std::uint32_t v) { StoreLE32(out + at, PackageOrder32(big, v)); };
  std::memset(out, 0, kZp1HeaderSize);
  put(0, kZp1Magic);
  put(4, std::uint32_t(length));
  put(8, kZp1ChunkSize);
  put(12, std::uint32_t(N));

  std::uint64_t position = kZp1HeaderSize;
  for (std::uint64_t i = 0; i < N; ++i) {
    if (written[i] == 0 && result.ok) {
      store.ui().Tell("zlib压缩错误");
      result.ok = false;
    }
    if (position != worstAt[i]) std::memmove(out + position + 4, out + worstAt[i] + 4, written[i]);
    put(position, std::uint32_t(written[i]));
    put(16 + 4 * i, std::uint32_t(written[i] + 4));
    const std::uint64_t next = position + RoundUp(written[i] + 4, 128);
    std::memset(out + position + 4 + written[i], 0, std::size_t(next - position - 4 - written[i]));
    position = next;
  }
  result.stored = {out, std::size_t(position)};
  return result;
}

}  // namespace qv
