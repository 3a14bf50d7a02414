// The demo folder the whole-job benchmarks work on: made once with make-demo's
// defaults and kept, so later runs start at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo/make_demo.h"

namespace qv::bench {

// `demo` when given, else a folder named after the block count under `root`; made
// when it holds no demo yet. Empty when it cannot be made (the reason is printed).
inline std::filesystem::path EnsureDemo(std::filesystem::path demo, const std::filesystem::path& root,
                                        std::uint32_t blocks, const std::filesystem::path& toolFolder) {
  if (demo.empty()) demo = root / ("demo-" + std::to_string(blocks));
  if (qv::IsDemoIndex(demo / "DATA0.VLK")) return demo;
  std::printf("making the demo folder %s (%u blocks) ...\n", demo.c_str(), blocks);
  qv::DemoOptions options;
  options.blocks = blocks;
  options.toolFolder = toolFolder;
  const auto made = qv::MakeDemo(demo, options);
  if (!made.ok) {
    std::fprintf(stderr, "%s\n", made.summary.c_str());
    return {};
  }
  return demo;
}

}  // namespace qv::bench
