// "zp1" unpack and pack of 64 MiB of mixed content, next to plain zlib
// uncompress/compress2 (default level) of the same 256 KiB chunks and to
// libdeflate inflating the container's own chunks straight into one buffer, in
// one run. The summary prints unpacking as a multiple of libdeflate's speed (the
// goal is at least 0.95).
#include <benchmark/benchmark.h>

#include "summary_reporter.h"
#include "quiet_ui.h"
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "corpus.h"
#include "package/block_compression.h"
#include "package/store.h"

namespace {

using qv::bench::QuietUi;

constexpr std::size_t kSize = 64 << 20;
constexpr std::size_t kChunk = qv::kZp1ChunkSize;

// Builds the corpus, its zp1 image and its zlib chunks, all from the same content, so every
// benchmark compares the same bytes.
struct Fixture {
  Fixture() : content(qv::bench::MixedCorpus(kSize)) {
    qv::Packed p = qv::PackZp1(store, content);
    packed.assign(p.stored.begin(), p.stored.end());
    for (std::size_t at = 0; at < kSize; at += kChunk) {
      std::vector<std::uint8_t> z(compressBound(kChunk));
      uLongf len = z.size();
      // compressBound sizes the buffer for the worst case; len comes back as the real length, and
      // the vector is trimmed to it.
      compress2(z.data(), &len, content.data() + at, kChunk, Z_DEFAULT_COMPRESSION);
      z.resize(len);
      zlibChunks.push_back(std::move(z));
    }
  }
  QuietUi ui;
  qv::Store store{ui, qv::DefaultFileSystem(), "."};
  std::vector<std::uint8_t> content, packed;
  std::vector<std::vector<std::uint8_t>> zlibChunks;
};

// Built on first use, so the first benchmark run pays for building the fixture outside its timed
// loop.
Fixture& F() {
  static Fixture f;
  return f;
}

void BM_Zp1Unpack(benchmark::State& state) {
  auto& f = F();
  for (auto _ : state) {
    qv::Unpacked u = qv::UnpackZp1(f.store, f.packed);
    benchmark::DoNotOptimize(u.content.data());
  }
  // Every benchmark counts the 64 MiB of uncompressed content, so the bytes_per_second figures
  // compare directly.
  state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
  // Stored size over content size; for example, 24 MiB stored gives 0.375.
  state.counters["ratio"] = double(f.packed.size()) / kSize;
}

void BM_ZlibUncompress(benchmark::State& state) {
  auto& f = F();
  std::vector<std::uint8_t> out(kSize);
  for (auto _ : state) {
    std::size_t at = 0;
    for (const auto& z : f.zlibChunks) {
      // len goes in as the room left for the chunk and comes back as the bytes written.
      uLongf len = kChunk;
      uncompress(out.data() + at, &len, z.data(), z.size());
      at += len;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

// The container's chunks, inflated by libdeflate into one buffer allocated
// once: the floor of what unpacking can cost.
void BM_LibdeflateChunks(benchmark::State& state) {
  auto& f = F();
  std::vector<std::pair<std::size_t, std::size_t>> chunks;  // stream offset, length
  std::size_t position = qv::kZp1HeaderSize;
  // Walks the stored layout outside the timed loop. After the header, each chunk is a 4-byte
  // little-endian length followed by its stream, padded to a multiple of 128. For example, a
  // length of 1000 plus 4 is 1004, which rounds up to 1024.
  for (std::size_t i = 0; i < (kSize + kChunk - 1) / kChunk; ++i) {
    const std::uint8_t* p = f.packed.data() + position;
    const std::size_t length = std::size_t(p[0]) | std::size_t(p[1]) << 8 | std::size_t(p[2]) << 16 | std::size_t(p[3]) << 24;
    chunks.emplace_back(position + 4, length);
    position += (length + 4 + 127) / 128 * 128;
  }
  std::vector<std::uint8_t> out(kSize);
  // One decompressor is reused for every chunk and every iteration, and freed after the loop.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t at = 0;
    for (const auto& [offset, length] : chunks) {
      std::size_t produced = 0;
      // Each chunk gets kChunk bytes of room at its place in `out`, and produced moves the write
      // position on.
      if (libdeflate_zlib_decompress(d, f.packed.data() + offset, length, out.data() + at, kChunk, &produced) !=
          LIBDEFLATE_SUCCESS) {
        state.SkipWithError("inflate failed");
        break;
      }
      at += produced;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

void BM_Zp1Pack(benchmark::State& state) {
  auto& f = F();
  std::size_t size = 0;
  for (auto _ : state) {
    qv::Packed p = qv::PackZp1(f.store, f.content);
    size = p.stored.size();
    benchmark::DoNotOptimize(p.stored.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
  state.counters["ratio"] = double(size) / kSize;
}

void BM_ZlibCompress2(benchmark::State& state) {
  auto& f = F();
  std::vector<std::uint8_t> z(compressBound(kChunk));
  std::size_t total = 0;
  for (auto _ : state) {
    // Reset each iteration, so the ratio reflects a single pass over the content.
    total = 0;
    for (std::size_t at = 0; at < kSize; at += kChunk) {
      uLongf len = z.size();
      compress2(z.data(), &len, f.content.data() + at, kChunk, Z_DEFAULT_COMPRESSION);
      total += len;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
  state.counters["ratio"] = double(total) / kSize;
}

BENCHMARK(BM_Zp1Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zp1Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);

using qv::bench::SummaryReporter;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The reporter records each benchmark's bytes_per_second while printing the usual console
  // output.
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // operator[] yields 0 for a benchmark that was filtered out, so the summary below is printed
  // only when both benchmarks ran.
  const double unpack = reporter.speed["BM_Zp1Unpack"], direct = reporter.speed["BM_LibdeflateChunks"];
  if (unpack > 0 && direct > 0)
    std::printf("\nzp1 unpack %.1f MB/s, libdeflate direct %.1f MB/s: %.2fx\n", unpack / 1e6, direct / 1e6,
                unpack / direct);
  benchmark::Shutdown();
  return 0;
}
