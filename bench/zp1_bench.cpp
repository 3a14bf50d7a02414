// "zp1" unpack and pack of 64 MiB of mixed content, next to plain zlib
// uncompress/compress2 (default level) of the same 256 KiB chunks, in one run.
#include <benchmark/benchmark.h>

#include "quiet_ui.h"
#include <zlib.h>

#include <cstdio>

#include "corpus.h"
#include "package/block_compression.h"
#include "package/store.h"

namespace {

using qv::bench::QuietUi;

constexpr std::size_t kSize = 64 << 20;
constexpr std::size_t kChunk = qv::kZp1ChunkSize;

struct Fixture {
  Fixture() : content(qv::bench::MixedCorpus(kSize)) {
    qv::Packed p = qv::PackZp1(store, content);
    packed.assign(p.stored.begin(), p.stored.end());
    for (std::size_t at = 0; at < kSize; at += kChunk) {
      std::vector<std::uint8_t> z(compressBound(kChunk));
      uLongf len = z.size();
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
  state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
  state.counters["ratio"] = double(f.packed.size()) / kSize;
}

void BM_ZlibUncompress(benchmark::State& state) {
  auto& f = F();
  std::vector<std::uint8_t> out(kSize);
  for (auto _ : state) {
    std::size_t at = 0;
    for (const auto& z : f.zlibChunks) {
      uLongf len = kChunk;
      uncompress(out.data() + at, &len, z.data(), z.size());
      at += len;
    }
    benchmark::DoNotOptimize(out.data());
  }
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
BENCHMARK(BM_Zp1Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
