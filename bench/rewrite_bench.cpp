// Package rewrite: a full rewrite of a ~1 GiB package with one edited block next to
// a plain copy of its data files, and an append rewrite of one edited block in
// packages of 100 MiB and 1 GiB, all in one run, timed by the clock. The summary
// prints the full rewrite as a multiple of the copy's speed. Set QV_BENCH_DIR to
// choose the disk (default: the system's temporary folder).
#include <benchmark/benchmark.h>

#include "summary_reporter.h"
#include "quiet_ui.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "package/byte_order.h"
#include "package/package_rewrite.h"
#include "package/store.h"

namespace fs = std::filesystem;

namespace {

using qv::bench::QuietUi;

// The folder comes from QV_BENCH_DIR, or the temporary folder if it is unset. main deletes this
// whole folder when it ends.
fs::path Root() {
  const char* dir = std::getenv("QV_BENCH_DIR");
  return fs::path(dir ? dir : fs::temp_directory_path().string()) / "qv-rewrite-bench";
}

constexpr std::size_t kBlock = 256 * 1024;

// A package of `megabytes` MiB over four data files, blocks of 256 KiB.
fs::path MakePackage(std::size_t megabytes) {
  fs::path folder = Root() / std::to_string(megabytes);
  // A package already generated is reused. DATA0.VLK is written last, so a run cut short
  // regenerates the package.
  if (fs::exists(folder / "DATA0.VLK")) return folder;
  fs::create_directories(folder);
  // 1024 MiB gives 4096 blocks and 1024 per file; 100 MiB gives 400 blocks and 100 per file.
  const std::size_t blocks = megabytes * 1024 * 1024 / kBlock, perFile = (blocks + 3) / 4;
  std::vector<std::uint8_t> data(kBlock);
  std::mt19937 rng(1);
  for (auto& b : data) b = std::uint8_t(rng());
  // The index is 32 zero bytes followed by one 32-byte record per block. Each record holds the
  // block's offset in its data file, then kBlock at bytes 8 and 16; the rest stays zero.
  std::vector<std::uint8_t> index(32, 0);
  for (std::size_t k = 0, n = 0; k < 4; ++k) {
    std::ofstream out(folder / ("DATA" + std::to_string(k + 1) + ".VLK"), std::ios::binary);
    for (std::size_t i = 0; i < perFile && n < blocks; ++i, ++n) {
      std::uint8_t record[32] = {};
      qv::StoreLE64(record, i * kBlock);
      qv::StoreLE64(record + 8, kBlock);
      qv::StoreLE64(record + 16, kBlock);
      index.insert(index.end(), record, record + 32);
      // Random bytes, with the first byte set to the block number modulo 256, so blocks differ
      // from each other.
      data[0] = std::uint8_t(n);
      out.write(reinterpret_cast<const char*>(data.data()), kBlock);
    }
  }
  std::ofstream(folder / "DATA0.VLK", std::ios::binary)
      .write(reinterpret_cast<const char*>(index.data()), std::streamsize(index.size()));
  return folder;
}

void EditOneBlock(const fs::path& packs, int block) {
  fs::create_directories(packs);
  char name[32];
  // Pack names are the block number minus one, in 8 digits: block 10 gives 00000009.sbd, with
  // 100,000 bytes of 'e'.
  std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
  std::vector<char> bytes(100000, 'e');
  std::ofstream(packs / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void Rewrite(benchmark::State& state, std::size_t megabytes, int mode) {
  const fs::path folder = MakePackage(megabytes), packs = Root() / ("packs" + std::to_string(megabytes));
  QuietUi ui;
  qv::Store store(ui, qv::DefaultFileSystem(), Root());
  for (auto _ : state) {
    // Re-reading the index and recreating the single pack for block 10 happen with the timer
    // paused, so only the rewrite itself is timed.
    state.PauseTiming();
    qv::ReadPackageIndex(store, folder / "DATA0.VLK");
    fs::remove_all(packs);
    EditOneBlock(packs, 10);
    state.ResumeTiming();
    if (!qv::RewritePackages(store, packs, mode)) state.SkipWithError("rewrite failed");
  }
  // The whole package size counts per iteration even for append, so the speed is package bytes
  // over rewrite time.
  state.SetBytesProcessed(std::int64_t(state.iterations() * megabytes * 1024 * 1024));
}

void BM_FullRewrite1GiB(benchmark::State& state) { Rewrite(state, 1024, qv::kPackModeFull); }
void BM_AppendRewrite100MiB(benchmark::State& state) { Rewrite(state, 100, qv::kPackModeAppend); }
void BM_AppendRewrite1GiB(benchmark::State& state) { Rewrite(state, 1024, qv::kPackModeAppend); }

void BM_PlainCopy1GiB(benchmark::State& state) {
  const fs::path folder = MakePackage(1024), copy = Root() / "copy";
  fs::create_directories(copy);
  for (auto _ : state) {
    for (int k = 1; k <= 4; ++k) {
      const std::string name = "DATA" + std::to_string(k) + ".VLK";
      int in = ::open((folder / name).c_str(), O_RDONLY);
      int out = ::open((copy / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      off_t left = off_t(fs::file_size(folder / name));
      while (left > 0) {
        // The kernel copies the data; the loop stops at the end of the file or on 0 or an error.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(left), 0);
        if (n <= 0) break;
        left -= n;
      }
      ::fsync(out);
      ::close(in);
      ::close(out);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * 1024ll * 1024 * 1024));
}

// Disk work: the time that counts is the clock's, not the process's.
BENCHMARK(BM_PlainCopy1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FullRewrite1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AppendRewrite100MiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_AppendRewrite1GiB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

using qv::bench::SummaryReporter;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double full = 0, copy = 0;
  for (const auto& [name, value] : reporter.speed) {
    // rfind(…, 0) == 0 tests for a prefix, since reported names carry suffixes such as the
    // iteration count and real time.
    if (name.rfind("BM_FullRewrite1GiB", 0) == 0) full = value;
    if (name.rfind("BM_PlainCopy1GiB", 0) == 0) copy = value;
  }
  // The ratio is printed only when both benchmarks ran, for example when a benchmark filter left
  // one of them out.
  if (full > 0 && copy > 0)
    std::printf("\nfull rewrite %.1f MB/s, plain copy %.1f MB/s: %.2fx (goal at least 0.8)\n", full / 1e6, copy / 1e6,
                full / copy);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Root(), ec);
}
