// qv-make-demo DIR [--blocks N] [--big-endian] [--seed S] [--threads T] [--tool-folder DIR]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo/make_demo.h"
#include "platform/tool_folder.h"

namespace {

// Only a whole decimal string no greater than max is accepted. A leading '-' is rejected before
// strtoull, which would otherwise wrap it to a large value. Any trailing character leaves *end
// nonzero and fails the parse.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long& out) {
  if (!text || !*text || *text == '-') return false;
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  return *end == 0 && out <= max;
}

int Usage() {
  std::fprintf(stderr,
               "用法：qv-make-demo DIR [--blocks N] [--big-endian] [--seed S] [--threads T] [--tool-folder DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qv::DemoOptions options;
  options.toolFolder = qv::ResolveToolFolder(argc, argv);
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long value = 0;
    // An option whose value is missing or fails ParseNumber falls through every branch. Because it
    // starts with '-', it ends in Usage with status 2; for example, "--threads 2000" is over the
    // limit of 1024.
    if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--big-endian") {
      options.bigEndian = true;
    } else if (arg == "--blocks" && i + 1 < argc && ParseNumber(argv[i + 1], qv::kMaxDemoBlocks, value)) {
      options.blocks = std::uint32_t(value), ++i;
    } else if (arg == "--seed" && i + 1 < argc && ParseNumber(argv[i + 1], ~0ull, value)) {
      options.seed = value, ++i;
    } else if (arg == "--threads" && i + 1 < argc && ParseNumber(argv[i + 1], 1024, value)) {
      options.threads = unsigned(value), ++i;
    } else if (arg == "--tool-folder" && i + 1 < argc) {
      ++i;
    } else if (arg.rfind("--tool-folder=", 0) == 0) {
    } else if (!folder && !arg.empty() && arg[0] != '-') {
      folder = argv[i];
    } else {
      return Usage();
    }
  }
  if (!folder) return Usage();

  // The progress count is redrawn with a carriage return only when standard error is a terminal,
  // so redirected output holds no partial lines.
  const bool terminal = isatty(2);
  const auto start = std::chrono::steady_clock::now();
  qv::ProgressFunction progress([&](std::uint64_t done, std::uint64_t total, const std::string&) {
    if (terminal) std::fprintf(stderr, "\r%u/%u", unsigned(done), unsigned(total));
  });
  const qv::DemoResult result = qv::MakeDemo(folder, options, &progress);
  if (terminal) std::fprintf(stderr, "\n");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(result.ok ? stdout : stderr, "%s\n", result.summary.c_str());
  if (result.ok) std::printf("%.2f s\n", seconds);
  return result.ok ? 0 : 1;
}
