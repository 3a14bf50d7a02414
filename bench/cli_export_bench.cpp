// quorvel-cli export of every picture frame of the 20,000-block demo folder, next to
// two baselines measured in the same run on the same disk:
//   - cp of one file as large as everything the export wrote (the goal: the export
//     takes at most 3 times as long);
//   - writing files of the same sizes from memory, one open/write/close each (what
//     creating that many files costs before anything is read or decoded).
// The demo folder is made once and kept under QV_BENCH_DIR (default: the system's
// temporary folder); each run writes into fresh folders and removes them.
//
// Usage: cli_export_bench [--demo DIR] [--blocks N]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_folder.h"
#include "platform/spawn.h"
#include "whole_runs.h"

namespace fs = std::filesystem;

namespace {

using qv::bench::Clock;
using qv::bench::Root;
using qv::bench::Run;
using qv::bench::Seconds;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path demo;
  std::uint32_t blocks = qv::kDefaultDemoBlocks;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--demo") == 0) demo = argv[i + 1];
    if (std::strcmp(argv[i], "--blocks") == 0) blocks = std::uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
  }
  const fs::path tool = QV_BUILT_TOOL_FOLDER;
  const fs::path cli = tool / "quorvel-cli";
  const fs::path root = Root();
  demo = qv::bench::DemoFolder(demo, blocks, tool);
  if (demo.empty()) return 1;

  const fs::path run = root / ("run-" + std::to_string(::getpid()));
  fs::remove_all(run);
  const fs::path out = run / "export", toolFolder = run / "tool";
  fs::create_directories(out);

  // The export, as a user runs it.
  auto start = Clock::now();
  if (!Run(cli, {"export", (demo / "DATA0.VLK").string(), "--out", out.string(), "--tool-folder",
                 toolFolder.string()})) {
    fs::remove_all(run);
    return 1;
  }
  const double exportSeconds = Seconds(start);
  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> sizes;
  for (const auto& entry : fs::directory_iterator(out)) {
    sizes.push_back(entry.file_size());
    bytes += sizes.back();
  }
  std::uint32_t blockCount = 0;
  {
    const auto indexSize = fs::file_size(demo / "DATA0.VLK");
    blockCount = std::uint32_t((indexSize - 32) / 32);
  }

  // Baseline 1: one file of the same size, copied with cp.
  const fs::path big = run / "one-file", copy = run / "one-file-copy";
  {
    std::vector<char> chunk(8 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = char(i * 2654435761u >> 24);
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::uint64_t left = bytes; fd >= 0 && left > 0;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(left, chunk.size()));
      if (!WriteAll(fd, chunk.data(), n)) break;
      left -= n;
    }
    if (fd >= 0) ::close(fd);
  }
  start = Clock::now();
  if (!Run("/bin/cp", {big.string(), copy.string()})) {
    fs::remove_all(run);
    return 1;
  }
  const double cpSeconds = Seconds(start);

  // Baseline 2: the same files written from memory.
  const fs::path plain = run / "plain";
  fs::create_directories(plain);
  {
    std::uint64_t largest = 0;
    for (auto s : sizes) largest = std::max(largest, s);
    std::vector<char> data(largest, 'x');
    start = Clock::now();
    char name[32];
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::snprintf(name, sizeof name, "%08zu.bmp", i);
      const int fd = ::open((plain / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) break;
      WriteAll(fd, data.data(), std::size_t(sizes[i]));
      ::close(fd);
    }
  }
  const double plainSeconds = Seconds(start);
  fs::remove_all(run);

  const double mb = double(bytes) / 1e6;
  std::printf("quorvel-cli export, every picture frame of %u blocks: %zu files, %.1f MB\n", blockCount,
              sizes.size(), mb);
  std::printf("  export          %7.2f s  %8.0f blocks/s  %7.1f MB/s\n", exportSeconds, blockCount / exportSeconds,
              mb / exportSeconds);
  std::printf("  cp of one file  %7.2f s  %7.1f MB/s   export / cp         = %.2f (goal <= 3)\n", cpSeconds,
              mb / cpSeconds, exportSeconds / cpSeconds);
  std::printf("  same files from memory %7.2f s            export / plain write = %.2f\n", plainSeconds,
              exportSeconds / plainSeconds);
  return 0;
}
