// One navigation step (next block: load the block and decode its 256 × 256 DXT5
// texture) in a package of 100 blocks and in one of 20,000 blocks, in the same run.
// The 20,000 records point into the same 100 blocks of data, so both steps do the
// same reading and decoding and differ only in what grows with the package.
// Goal: the step in the large package costs at most 1.2 times the small one.
// Set QV_BENCH_DIR to choose the disk (default: the system's temporary folder).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "presenter/browser.h"
#include "package/byte_order.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace fs = std::filesystem;

namespace {

class SilentHost : public qv::Host {
 public:
  void ShowMessage(const std::string& text, const std::string&) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
  void SetTitle(const std::string&) override {}
  void ShowPicture(std::span<const std::uint8_t> bgra, std::uint32_t, std::uint32_t) override {
    benchmark::DoNotOptimize(bgra.data());
  }
  void ShowBackground() override {}
  void ShowNothing() override {}
  void SetStatusText(const std::string&) override {}
  void StopSound() override {}
  void PlaySound(const std::string&) override {}
  std::optional<std::string> AskOpenFile(const qv::FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> AskSaveFile(const qv::FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> AskNumber() override { return std::nullopt; }
  void Repaint() override {}
};

class NoGame : public qv::ProcessTable {
 public:
  int FindGameProcess(std::string_view) override { return 0; }
};

fs::path Root() {
  const char* dir = std::getenv("QV_BENCH_DIR");
  return fs::path(dir ? dir : fs::temp_directory_path().string()) / "qv-browser-bench";
}

constexpr int kDataBlocks = 100;
constexpr std::uint32_t kSide = 256;

// A texture set of one 256 × 256 DXT5 texture (8-byte header, top level only).
std::vector<std::uint8_t> TextureSetBlock(std::mt19937& rng) {
  const std::uint32_t data = kSide * kSide;  // one byte a pixel
  const std::uint32_t header = 28 + 8, total = header + 8 + data;
  std::vector<std::uint8_t> b(total);
  qv::StoreLE32(b.data(), 0x47315447);
  qv::StoreLE32(b.data() + 8, total);
  qv::StoreLE32(b.data() + 16, 1);
  qv::StoreLE32(b.data() + 32, 0);  // texture 0 right after the table
  std::uint8_t* t = b.data() + header;
  t[0] = 0x10;  // one level
  t[1] = 8;     // DXT5
  t[2] = 8 * 16 + 8;
  for (std::uint32_t i = 8; i < 8 + data; ++i) t[i] = std::uint8_t(rng());
  return b;
}

// A package folder of `blocks` records over the same 100 data blocks.
fs::path MakePackage(int blocks) {
  const fs::path folder = Root() / std::to_string(blocks);
  if (fs::exists(folder / "DATA0.VLK")) return folder;
  fs::create_directories(folder);
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(32, 0);  // no block at offset 0: that would start a data file
  std::vector<std::uint64_t> offsets;
  std::uint64_t stored = 0;
  for (int i = 0; i < kDataBlocks; ++i) {
    const auto block = TextureSetBlock(rng);
    offsets.push_back(data.size());
    stored = block.size();
    data.insert(data.end(), block.begin(), block.end());
    data.resize((data.size() + 31) / 32 * 32, 0);
  }
  std::ofstream(folder / "DATA1.VLK", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  std::vector<std::uint8_t> index(32, 0);
  for (int n = 0; n < blocks; ++n) {
    std::uint8_t record[32] = {};
    qv::StoreLE64(record, offsets[std::size_t(n % kDataBlocks)]);
    qv::StoreLE64(record + 8, stored);
    qv::StoreLE64(record + 16, stored);
    index.insert(index.end(), record, record + 32);
  }
  std::ofstream(folder / "DATA0.VLK", std::ios::binary)
      .write(reinterpret_cast<const char*>(index.data()), std::streamsize(index.size()));
  return folder;
}

void BM_NextBlock(benchmark::State& state) {
  const int blocks = int(state.range(0));
  const fs::path folder = MakePackage(blocks);
  SilentHost host;
  NoGame noGame;
  const fs::path tool = Root() / ("tool-" + std::to_string(blocks));
  fs::create_directories(tool / "Plugins");
  qv::Session session(host, qv::DefaultFileSystem(), tool, &noGame);
  qv::PackageModel model(session);
  qv::Browser browser(model, host);
  browser.OnInitialUpdate();
  session.open.selectedName = "DATA0.VLK";
  session.open.selectedPath = folder / "DATA0.VLK";
  browser.OpenSelectedFile();
  if (session.open.blockCount != blocks || session.open.frameCount != 1) {
    state.SkipWithError("package did not open");
    return;
  }
  // Start in the middle of the large package, so its steps walk records far from the first.
  session.open.currentBlock = blocks / 2;
  for (auto _ : state) {
    if (session.open.currentBlock == blocks) session.open.currentBlock = 0;
    browser.NextBlock();
  }
  if (session.open.frameCount != 1 || !browser.display().pictureShown) state.SkipWithError("frame not shown");
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_NextBlock)->Arg(100)->Arg(20000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred) perStep[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  std::map<std::string, double> perStep;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto small = reporter.perStep.find("BM_NextBlock/100/min_time:2.000");
  const auto large = reporter.perStep.find("BM_NextBlock/20000/min_time:2.000");
  if (small != reporter.perStep.end() && large != reporter.perStep.end() && small->second > 0) {
    const double ratio = large->second / small->second;
    std::printf("\nnext block: 100 blocks %.1f us, 20000 blocks %.1f us, ratio %.3fx (goal <= 1.2x) %s\n",
                small->second, large->second, ratio, ratio <= 1.2 ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
