// quorvel-cli's whole-package jobs on the 20,000-block demo folder, each next to
// its anchor measured in the same run on the same disk (goals in brackets):
//   - info --json            / cat of the data files                       (<= 5)
//   - export --sounds        / writing the same files from memory          (<= 2)
//   - export --sounds        / info --json plus writing the same files
//                              from memory, the floor it cannot go below    (<= 1.2)
//   - export (every picture) / writing the same files from memory, one
//                              thread, one open/write/close each            (<= 1)
// Each figure is the shortest of a few runs (the machine is shared). Everything is
// measured twice: on the processors the bench may use, then with the bench and
// every program it starts kept on two of them (as `taskset -c 0,1`). The demo
// folder is made once and kept under QV_BENCH_DIR (default: the system's temporary
// folder); every run writes into fresh folders and removes them.
//
// Usage: cli_jobs_bench [--demo DIR] [--blocks N] [--runs N]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/make_demo.h"
#include "demo_folder.h"
#include "whole_runs.h"

namespace fs = std::filesystem;

namespace {

using qv::bench::BestOf;

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// A program run with its standard output thrown away.
bool RunQuiet(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> shell = {"-c", "exec \"$@\" >/dev/null", "sh", program.string()};
  shell.insert(shell.end(), args.begin(), args.end());
  return qv::bench::Run("/bin/sh", shell);
}

struct Written {
  std::vector<std::uint64_t> sizes;
  std::uint64_t bytes = 0;
};

Written FilesIn(const fs::path& folder) {
  Written w;
  for (const auto& entry : fs::directory_iterator(folder)) {
    w.sizes.push_back(entry.file_size());
    w.bytes += w.sizes.back();
  }
  return w;
}

// Files of the given sizes written from memory into `folder` on this thread.
bool WritePlain(const fs::path& folder, const Written& files) {
  fs::create_directories(folder);
  std::uint64_t largest = 0;
  for (auto s : files.sizes) largest = std::max(largest, s);
  static std::vector<char> data;
  data.assign(largest, 'x');
  char name[32];
  for (std::size_t i = 0; i < files.sizes.size(); ++i) {
    std::snprintf(name, sizeof name, "%08zu.bin", i);
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, data.data(), std::size_t(files.sizes[i]));
    ::close(fd);
    if (!ok) return false;
  }
  return true;
}

void Line(const char* what, double seconds, const char* anchor, double anchorSeconds, const char* goal) {
  std::printf("  %-16s %7.3f s   %-34s %7.3f s   ratio %5.2f  (goal %s)\n", what, seconds, anchor, anchorSeconds,
              seconds / anchorSeconds, goal);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path demo;
  std::uint32_t blocks = qv::kDefaultDemoBlocks;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--demo") == 0) demo = argv[i + 1];
    if (std::strcmp(argv[i], "--blocks") == 0) blocks = std::uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  const fs::path tool = QV_BUILT_TOOL_FOLDER;
  const fs::path cli = tool / "quorvel-cli";
  const fs::path root = qv::bench::Root();
  fs::create_directories(root);
  demo = qv::bench::DemoFolder(demo, blocks, tool);
  if (demo.empty()) return 1;
  qv::bench::Warm(demo);

  auto measure = [&](const char* where) {
    const fs::path run = root / ("run-" + std::to_string(::getpid()));
    fs::remove_all(run);
    const fs::path toolFolder = run / "tool";
    fs::create_directories(toolFolder);
    const std::string index = (demo / "DATA0.VLK").string();
    int fresh = 0;
    auto freshFolder = [&] {
      const fs::path folder = run / ("out-" + std::to_string(++fresh));
      fs::create_directories(folder);
      return folder;
    };
    auto failed = [&] {
      fs::remove_all(run);
      return false;
    };

    // info --json and its anchor.
    std::string cat = "cat";
    for (const auto& entry : fs::directory_iterator(demo))
      if (entry.path().extension() == ".VLK") cat += " '" + entry.path().string() + "'";
    const double catSeconds = BestOf(runs, [&] { return qv::bench::Run("/bin/sh", {"-c", cat + " >/dev/null"}); });
    const double infoSeconds = BestOf(runs, [&] {
      return RunQuiet(cli, {"info", index, "--json", "--tool-folder", toolFolder.string()});
    });

    // export --sounds, export, and the same files written from memory.
    fs::path lastOut;
    auto exportJob = [&](bool sounds) {
      return [&, sounds] {
        fs::remove_all(lastOut);
        lastOut = freshFolder();
        std::vector<std::string> args = {"export", index, "--out", lastOut.string(), "--tool-folder",
                                         toolFolder.string()};
        if (sounds) args.push_back("--sounds");
        return RunQuiet(cli, args);
      };
    };
    const double soundsSeconds = BestOf(runs, exportJob(true));
    const Written sounds = FilesIn(lastOut);
    const double picturesSeconds = BestOf(runs, exportJob(false));
    const Written pictures = FilesIn(lastOut);
    fs::remove_all(lastOut);
    auto plainJob = [&](const Written& files) {
      return [&] {
        fs::remove_all(lastOut);
        lastOut = run / ("plain-" + std::to_string(++fresh));
        return WritePlain(lastOut, files);
      };
    };
    const double plainSoundsSeconds = BestOf(runs, plainJob(sounds));
    const double plainPicturesSeconds = BestOf(runs, plainJob(pictures));
    fs::remove_all(run);
    if (catSeconds < 0 || infoSeconds < 0 || soundsSeconds < 0 || picturesSeconds < 0 || plainSoundsSeconds < 0 ||
        plainPicturesSeconds < 0)
      return failed();

    std::printf("quorvel-cli on %s, %s: %zu pictures (%.1f MB), %zu sounds (%.1f MB); best of %d runs\n",
                demo.c_str(), where, pictures.sizes.size(), double(pictures.bytes) / 1e6, sounds.sizes.size(),
                double(sounds.bytes) / 1e6, runs);
    Line("info --json", infoSeconds, "cat of the data files", catSeconds, "<= 5");
    Line("export --sounds", soundsSeconds, "the same files from memory", plainSoundsSeconds, "<= 2");
    Line("export --sounds", soundsSeconds, "info --json + the files from memory", infoSeconds + plainSoundsSeconds,
         "<= 1.2");
    Line("export", picturesSeconds, "the same files from memory", plainPicturesSeconds, "<= 1");
    return true;
};
  if (!measure("all processors")) return 1;
  if (!qv::bench::PinToTwoCores()) {
    std::printf("fewer than two processors: no two-core figures\n");
    return 0;
  }
  if (!measure("two processors")) return 1;
  return 0;
}
