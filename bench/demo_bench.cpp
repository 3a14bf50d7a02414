// make-demo of the default 20,000-block folder: seconds, blocks/s and MB/s, next
// to a plain copy of every file it wrote, in the same run. The goal is a folder
// in seconds, not minutes (here: under 10 s). Set QV_BENCH_DIR to choose the disk
// (default: the system's temporary folder); pass a block count to time another
// size, and --threads N to limit the workers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "demo/make_demo.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  qv::DemoOptions options;
  options.toolFolder = QV_BUILT_TOOL_FOLDER;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
      options.threads = unsigned(std::atoi(argv[++i]));
    else
      options.blocks = std::uint32_t(std::atol(argv[i]));
  }
  const char* dir = std::getenv("QV_BENCH_DIR");
  const fs::path root = fs::path(dir ? dir : fs::temp_directory_path().string()) / "qv-demo-bench";
  fs::remove_all(root);
  const fs::path game = root / "game", copy = root / "copy";

  auto start = std::chrono::steady_clock::now();
  const qv::DemoResult result = qv::MakeDemo(game, options);
  const double make = Seconds(start);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.summary.c_str());
    return 1;
  }

  start = std::chrono::steady_clock::now();
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    const fs::path to = copy / fs::relative(entry.path(), game);
    if (entry.is_directory())
      fs::create_directories(to);
    else
      fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
  }
  const double plainCopy = Seconds(start);

  const double megabytes = double(result.bytesWritten) / 1e6;
  std::printf("%s\n", result.summary.c_str());
  std::printf("threads        %u (cores reported: %u)\n", options.threads ? options.threads : std::thread::hardware_concurrency(),
              std::thread::hardware_concurrency());
  std::printf("make-demo      %.2f s  %.0f blocks/s  %.1f MB/s\n", make, result.blocks / make, megabytes / make);
  std::printf("plain copy     %.2f s  %.1f MB/s\n", plainCopy, megabytes / plainCopy);
  std::printf("ratio          %.1fx the copy\n", make / plainCopy);
  std::printf("goal           under 10 s: %s\n", make < 10 ? "met" : "MISSED");
  fs::remove_all(root);
  return make < 10 ? 0 : 1;
}
