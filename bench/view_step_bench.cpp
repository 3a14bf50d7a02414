// Stepping block by block (Ctrl+X, the window painted after each step as a user
// sees it) through the demo folder, with the structure panel and its thumbnails
// visible and with the panel hidden, alternating in the same process on the same
// package. The goal: the panel costs at most a fifth more.
//
// Usage: view_step_bench [--demo DIR] [--blocks N] [--steps N]
#include <unistd.h>

#include <QApplication>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "demo/make_demo.h"
#include "shell/left_view.h"
#include "shell/main_frame.h"
#include "shell/quorvel_app.h"
#include "shell/quorvel_view.h"
#include "shell/structure_panel.h"
#include "whole_runs.h"

namespace fs = std::filesystem;
using qv::bench::Clock;
using qv::bench::Seconds;

namespace {

// Seconds for `steps` next-block steps from block 1, each followed by the idle
// update and the events a user's window would handle before the next key.
double Step(qv::CQuorvelApp& app, int steps) {
  qv::CMainFrame& frame = *app.mainFrame();
  frame.OnCommand(qv::Command::FirstBlock);
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  for (int i = 0; i < steps; ++i) {
    frame.OnCommand(qv::Command::NextBlock);
    frame.UpdateCommandUI();
    QCoreApplication::processEvents();
    frame.repaint();
  }
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path demo;
  std::uint32_t blocks = 2000;
  int steps = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--demo") == 0) demo = argv[i + 1];
    if (std::strcmp(argv[i], "--blocks") == 0) blocks = std::uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--steps") == 0) steps = std::atoi(argv[i + 1]);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path root = qv::bench::Root();
  fs::create_directories(root);
  if (demo.empty()) demo = root / ("demo-" + std::to_string(blocks));
  if (!qv::IsDemoIndex(demo / "DATA0.VLK")) {
    std::printf("making the demo folder %s (%u blocks) ...\n", demo.c_str(), blocks);
    qv::DemoOptions options;
    options.blocks = blocks;
    options.toolFolder = QV_BUILT_TOOL_FOLDER;
    const auto made = qv::MakeDemo(demo, options);
    if (!made.ok) {
      std::fprintf(stderr, "%s\n", made.summary.c_str());
      return 1;
    }
  }
  qv::bench::Warm(demo);

  const fs::path tool = root / ("view-step-" + std::to_string(::getpid()));
  fs::create_directories(tool / "Plugins");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(QV_BUILT_TOOL_FOLDER) / "Plugins", ec))
    fs::copy(entry.path(), tool / "Plugins" / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
  std::ofstream(tool / "Quorvel.ini") << "[GamePath]\nPATH_Velk=" << demo.string() << "\n";

  qv::SetApplicationIdentity();
  QApplication application(argc, argv);
  int code = 0;
  {
    qv::CQuorvelApp app(tool);
    app.host().SetUnattended(true);
    app.InitInstance(/*persistLayout=*/false, /*show=*/true);
    qv::CMainFrame& frame = *app.mainFrame();
    frame.OnCommand(qv::Command::Open);
    QTreeWidgetItem* index = frame.leftView()->FindItem("DATA0.VLK");
    if (index) frame.leftView()->setCurrentItem(index);
    if (!index || !app.session().open.fileOpen) {
      std::fprintf(stderr, "the demo package did not open\n");
      code = 1;
    } else {
      steps = std::min(steps, app.session().open.blockCount - 1);
      qv::StructurePanel* panel = frame.view()->structurePanel();
      std::vector<double> with, without;
      for (int round = 0; round < 3; ++round) {
        panel->show();
        with.push_back(Step(app, steps));
        panel->hide();
        without.push_back(Step(app, steps));
      }
      std::sort(with.begin(), with.end());
      std::sort(without.begin(), without.end());
      const double w = with[1], wo = without[1];
      std::printf("%d steps: with the structure panel %.3f s (%.2f ms a step), without %.3f s (%.2f ms a step), "
                  "ratio %.2f (goal <= 1.20)\n",
                  steps, w, 1000 * w / steps, wo, 1000 * wo / steps, w / wo);
    }
  }
  fs::remove_all(tool, ec);
  return code;
}
