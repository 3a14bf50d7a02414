// The demo folder of the whole-job benchmarks: made once under Root() (or where
// --demo says) and kept for later runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo/make_demo.h"
#include "whole_runs.h"

namespace qv::bench {

// `demo` when given, else Root()/demo-<blocks>; made with the tool folder's
// plugin when it holds no demo index yet, then read once into the page cache.
// Empty when it cannot be made (the reason is printed).
inline std::filesystem::path DemoFolder(std::filesystem::path demo, std::uint32_t blocks,
                                        const std::filesystem::path& tool) {
  std::filesystem::create_directories(Root());
  if (demo.empty()) demo = Root() / ("demo-" + std::to_string(blocks));
  if (!IsDemoIndex(demo / "DATA0.VLK")) {
    std::printf("making the demo folder %s (%u blocks) ...\n", demo.c_str(), blocks);
    DemoOptions options;
    options.blocks = blocks;
    options.toolFolder = tool;
    const auto made = MakeDemo(demo, options);
    if (!made.ok) {
      std::fprintf(stderr, "%s\n", made.summary.c_str());
      return {};
    }
  }
  Warm(demo);
  return demo;
}


}  // namespace qv::bench
