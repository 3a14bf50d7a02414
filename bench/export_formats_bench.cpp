// quorvel-cli export of every picture frame of the 20,000-block demo folder as PNG
// next to the same export as BMP, in the same run on the same disk, alternating
// (BMP, PNG, BMP, PNG, …) so both see the same machine. Goals: the PNG export
// takes at most 2 times as long, and its files hold at most 60% of the BMP bytes.
// The demo folder is made once and kept under QV_BENCH_DIR (default: the system's
// temporary folder); each run writes into fresh folders and removes them.
//
// Usage: export_formats_bench [--demo DIR] [--blocks N] [--rounds R]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_folder.h"
#include "whole_runs.h"

namespace fs = std::filesystem;

namespace {

using qv::bench::Clock;
using qv::bench::Root;
using qv::bench::Run;
using qv::bench::Seconds;

struct Export {
  double seconds = 0;
  std::uint64_t bytes = 0;
  std::size_t files = 0;
};

bool TimeExport(const fs::path& cli, const fs::path& demo, const fs::path& run, const char* format, Export& result) {
  const fs::path out = run / (std::string("export-") + format), toolFolder = run / "tool";
  fs::remove_all(out);
  fs::create_directories(out);
  const auto start = Clock::now();
  if (!Run(cli, {"export", (demo / "DATA0.VLK").string(), "--out", out.string(), "--format", format,
                 "--tool-folder", toolFolder.string()}))
    return false;
  result.seconds = Seconds(start);
  result.bytes = 0;
  result.files = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    result.bytes += entry.file_size();
    ++result.files;
  }
  fs::remove_all(out);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path demo;
  std::uint32_t blocks = qv::kDefaultDemoBlocks;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--demo") == 0) demo = argv[i + 1];
    if (std::strcmp(argv[i], "--blocks") == 0) blocks = std::uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path tool = QV_BUILT_TOOL_FOLDER;
  const fs::path cli = tool / "quorvel-cli";
  const fs::path root = Root();
  demo = qv::bench::DemoFolder(demo, blocks, tool);
  if (demo.empty()) return 1;
  const fs::path run = root / ("formats-" + std::to_string(::getpid()));
  fs::remove_all(run);

  std::vector<double> bmpSeconds, pngSeconds;
  Export bmp, png;
  for (int r = 0; r < rounds; ++r) {
    if (!TimeExport(cli, demo, run, "bmp", bmp) || !TimeExport(cli, demo, run, "png", png)) {
      fs::remove_all(run);
      return 1;
    }
    bmpSeconds.push_back(bmp.seconds);
    pngSeconds.push_back(png.seconds);
  }
  fs::remove_all(run);
  std::sort(bmpSeconds.begin(), bmpSeconds.end());
  std::sort(pngSeconds.begin(), pngSeconds.end());
  const double bmpMedian = bmpSeconds[bmpSeconds.size() / 2], pngMedian = pngSeconds[pngSeconds.size() / 2];
  const double timeRatio = pngMedian / bmpMedian, byteRatio = double(png.bytes) / double(bmp.bytes);
  std::printf("quorvel-cli export of every picture frame, median of %d rounds:\n", rounds);
  std::printf("  BMP: %.2f s, %zu files, %.1f MB\n", bmpMedian, bmp.files, bmp.bytes / 1e6);
  std::printf("  PNG: %.2f s, %zu files, %.1f MB\n", pngMedian, png.files, png.bytes / 1e6);
  std::printf("  PNG / BMP: time %.2f (goal <= 2.00), bytes %.2f (goal <= 0.60)\n", timeRatio, byteRatio);
  return timeRatio <= 2.0 && byteRatio <= 0.6 && png.files == bmp.files ? 0 : 2;
}
