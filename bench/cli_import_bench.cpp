// quorvel-cli import of 100 edited pictures, closing save included, timed on the
// 20,000-block demo against two anchors measured in the same run:
//   - the same import on the 1,000-block demo (goal: at most 1.2 times as long: the
//     import costs what its pictures cost, not what the package holds);
//   - converting the same 100 pictures with Plugins/texconv one after another
//     (goal: the import takes at most as long).
// The pictures are the same 100 files in every run (128 × 128, 32 bits), put on
// frame 1 of compressed textures spread evenly over the 1,000-block demo; the demo
// writer makes the first 1,000 blocks of both demos alike, so both imports do the
// same work and differ only in the package around it. A third run spreads the same
// pictures over the whole 20,000-block package (shown, not a goal). The demo folders are made once and kept under QV_BENCH_DIR (default: the system's
// temporary folder); every run imports into a fresh copy. Each job runs `--runs`
// times (default 3); the best time counts. Everything is measured on the
// processors the bench may use, then again kept on two of them.
//
// Usage: cli_import_bench [--runs N]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/make_demo.h"
#include "demo_folder.h"
#include "whole_runs.h"

namespace fs = std::filesystem;

namespace {

using qv::bench::Clock;
using qv::bench::Root;
using qv::bench::Run;
using qv::bench::Seconds;
using qv::bench::Warm;

constexpr int kPictures = 100;
constexpr std::uint32_t kSide = 128;

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// An "edited" picture: a gradient with a mark of its number, 32 bits, top-down.
std::vector<std::uint8_t> Picture(int k) {
  std::vector<std::uint8_t> b(54 + 4 * kSide * kSide, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, std::uint32_t(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, kSide);
  Put32(b, 22, std::uint32_t(-std::int32_t(kSide)));
  b[26] = 1;
  b[28] = 32;
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = &b[54 + 4 * (y * kSide + x)];
      p[0] = std::uint8_t(x * 2 + k);
      p[1] = std::uint8_t(y * 2);
      p[2] = std::uint8_t((x ^ y) + 3 * k);
      p[3] = (x / 16 + y / 16 + k) % 3 ? 255 : 128;
    }
  return b;
}

// Blocks whose frame 1 is a compressed texture, from `info --json`.
std::vector<int> CompressedBlocks(const fs::path& cli, const fs::path& demo, const fs::path& scratch) {
  const fs::path json = scratch / "info.json";
  // The listing is used whatever the status (a box about a running game does not matter here).
  std::vector<std::string> args = {"-c", "\"$0\" info \"$1\" --json > \"$2\"; true", cli.string(),
                                   (demo / "DATA0.VLK").string(), json.string()};
  std::vector<int> blocks;
  if (!Run("/bin/sh", args)) return blocks;
  std::ifstream in(json);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("{\"block\": ");
    const auto first = line.find("{\"frame\": 1, ");
    if (at == std::string::npos || first == std::string::npos) continue;
    const auto end = line.find('}', first);
    const std::string frame = line.substr(first, end - first);
    if (frame.find("\"kind\": \"texture\"") == std::string::npos || frame.find("\"format\": 1,") != std::string::npos)
      continue;
    blocks.push_back(std::atoi(line.c_str() + at + 10));
  }
  return blocks;
}

// The 100 pictures named for blocks spread evenly over `candidates`.
bool WritePictures(const fs::path& folder, const std::vector<int>& candidates) {
  if (candidates.size() < std::size_t(kPictures)) return false;
  fs::create_directories(folder);
  for (int k = 0; k < kPictures; ++k) {
    const int block = candidates[candidates.size() * std::size_t(k) / kPictures];
    char name[32];
    std::snprintf(name, sizeof name, "%.8d_%.5d.bmp", block, 1);
    const auto bytes = Picture(k);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
  }
  return true;
}

// The best of `runs` imports of `pictures` into fresh copies of `demo`.
double TimeImport(const fs::path& cli, const fs::path& demo, const fs::path& pictures, const fs::path& scratch,
                  int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const fs::path game = scratch / "game", tool = scratch / "tool";
    fs::remove_all(game);
    fs::remove_all(tool);
    if (!Run("/bin/cp", {"-r", demo.string(), game.string()})) return -1;
    // A game folder is not freshly written: the copy reaches the disk first, or the
    // closing save's flushes would write it out within the timed job.
    if (!Run("/bin/sync", {})) return -1;
    Warm(game);
    const auto start = Clock::now();
    // Status 1 (a box was shown, such as another program's fake game running) still times the job.
    if (!Run("/bin/sh", {"-c", "\"$0\" import \"$1\" --from \"$2\" --tool-folder \"$3\" > /dev/null; [ $? -le 1 ]",
                         cli.string(), (game / "DATA0.VLK").string(), pictures.string(), tool.string()}))
      return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

double TimeConverter(const fs::path& texconv, const fs::path& pictures, const fs::path& scratch, int runs) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(pictures)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const fs::path out = scratch / "dds";
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto start = Clock::now();
    for (const auto& file : files)
      if (!Run(texconv, {"-f", "DXT5", file.string(), "-o", out.string()})) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  const fs::path tool = QV_BUILT_TOOL_FOLDER;
  const fs::path cli = tool / "quorvel-cli", texconv = tool / "Plugins" / "texconv";
  const fs::path root = Root();
  fs::create_directories(root);
  const fs::path big = root / "demo-20000", small = root / "demo-1000";
  if (qv::bench::DemoFolder(big, 20000, tool).empty() || qv::bench::DemoFolder(small, 1000, tool).empty()) return 1;

  const fs::path run = root / ("import-run-" + std::to_string(::getpid()));
  fs::remove_all(run);
  fs::create_directories(run);
  const fs::path spreadPictures = run / "pictures-spread", pictures = run / "pictures";
  if (!WritePictures(spreadPictures, CompressedBlocks(cli, big, run)) ||
      !WritePictures(pictures, CompressedBlocks(cli, small, run))) {
    std::fprintf(stderr, "too few compressed textures in the demo folders\n");
    fs::remove_all(run);
    return 1;
  }

  auto measure = [&](const char* where) {
    const double bigSeconds = TimeImport(cli, big, pictures, run, runs);
    const double smallSeconds = TimeImport(cli, small, pictures, run, runs);
    const double spreadSeconds = TimeImport(cli, big, spreadPictures, run, runs);
    const double converterSeconds = TimeConverter(texconv, pictures, run, runs);
    if (bigSeconds < 0 || smallSeconds < 0 || spreadSeconds < 0 || converterSeconds < 0) return false;
    std::printf("quorvel-cli import of %d edited %ux%u pictures with its closing save, %s (best of %d)\n",
                kPictures, kSide, kSide, where, runs);
    std::printf("  20,000-block demo  %7.3f s\n", bigSeconds);
    std::printf("  1,000-block demo   %7.3f s   20,000 / 1,000       = %.2f (goal <= 1.2)\n", smallSeconds,
                bigSeconds / smallSeconds);
    std::printf("  texconv one by one %7.3f s   import / texconv     = %.2f (goal <= 1)\n", converterSeconds,
                bigSeconds / converterSeconds);
    std::printf("  20,000-block demo, pictures spread over all of it %7.3f s   / 1,000 = %.2f\n", spreadSeconds,
                spreadSeconds / smallSeconds);
    return true;
  };
  // On the processors the bench may use, then with it and every program it starts
  // kept on two of them (as `taskset -c 0,1`).
  bool ok = measure("all processors");
  if (ok && qv::bench::PinToTwoCores()) ok = measure("two processors");
  fs::remove_all(run);
  if (!ok) return 1;
  return 0;
}
