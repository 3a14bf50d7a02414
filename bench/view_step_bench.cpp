// Stepping block by block (Ctrl+X, what changed in the window painted after each
// step as a user sees it) through the demo folder with the structure panel and the
// block list (and their thumbnails) shown, against the same steps with both docks
// hidden, alternating in the same process on the same package. Steps in quick
// succession rebuild the panel's rows a few times a second and make its thumbnails
// once the user rests on a block; a third run rebuilds the rows and makes the
// thumbnails at every block, as if the user rested on each. The goal: the docks
// cost at most a fifth more.
//
// Usage: view_step_bench [--demo DIR] [--blocks N] [--steps N]
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDockWidget>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "demo/make_demo.h"
#include "shell/block_list_dock.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/quorvel_app.h"
#include "shell/package_view.h"
#include "shell/structure_panel.h"
#include "whole_runs.h"

namespace fs = std::filesystem;
using qv::bench::Clock;
using qv::bench::Seconds;

namespace {

// The user-interface thread's own processor time: on a loaded machine it tells
// the docks' cost where the wall clock also counts the waits for a core.
double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0, cpu = 0;
};

// Wall and thread seconds for `steps` next-block steps from block 1, each followed
// by the idle update and the events a user's window would handle before the next
// key. `everyBlock`: the structure panel's put-off rows and thumbnails are made at
// each block.
Timing Step(qv::QuorvelApp& app, int steps, bool everyBlock) {
  qv::MainWindow& frame = *app.mainWindow();
  qv::StructurePanel* panel = frame.view()->structurePanel();
  auto* followTimer = panel->findChild<QTimer*>(QStringLiteral("followTimer"));
  auto* thumbTimer = panel->findChild<QTimer*>(QStringLiteral("thumbnailTimer"));
  auto now = [](QTimer* timer) {
    if (!timer || !timer->isActive()) return;
    timer->start(0);
    QCoreApplication::processEvents();
  };
  frame.OnCommand(qv::Command::FirstBlock);
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  const double cpuStart = ThreadSeconds();
  for (int i = 0; i < steps; ++i) {
    frame.OnCommand(qv::Command::NextBlock);
    frame.UpdateCommandUI();
    QCoreApplication::processEvents();
    if (everyBlock) {
      now(followTimer);
      now(thumbTimer);
    }
    // What changed is painted now, as the window system would have it painted
    // before the next key; what did not change is not painted again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
  return {Seconds(start), ThreadSeconds() - cpuStart};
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
    qv::QuorvelApp app(tool);
    app.host().SetUnattended(true);
    app.InitInstance(/*persistLayout=*/false, /*show=*/true);
    qv::MainWindow& frame = *app.mainWindow();
    frame.OnCommand(qv::Command::Open);
    QTreeWidgetItem* index = frame.folderTree()->FindItem("DATA0.VLK");
    if (index) frame.folderTree()->setCurrentItem(index);
    if (!index || !app.session().open.fileOpen) {
      std::fprintf(stderr, "the demo package did not open\n");
      code = 1;
    } else {
      steps = std::min(steps, app.session().open.blockCount - 1);
      qv::StructurePanel* panel = frame.view()->structurePanel();
      QDockWidget* list = frame.blockList();
      auto docks = [&](bool shown) {
        panel->setVisible(shown);
        list->setVisible(shown);
      };
      std::vector<Timing> with, every, without;
      for (int round = 0; round < 3; ++round) {
        docks(true);
        with.push_back(Step(app, steps, false));
        every.push_back(Step(app, steps, true));
        docks(false);
        without.push_back(Step(app, steps, false));
      }
      // Medians of the three rounds, of each clock apart.
      auto median = [](const std::vector<Timing>& runs) {
        std::vector<double> wall, cpu;
        for (const Timing& t : runs) wall.push_back(t.wall), cpu.push_back(t.cpu);
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        return Timing{wall[1], cpu[1]};
      };
      const Timing w = median(with), e = median(every), wo = median(without);
      auto line = [&](const char* what, const Timing& t) {
        std::printf("  %s: %.2f ms a step (thread %.2f ms), ratio %.2f (thread %.2f)\n", what, 1000 * t.wall / steps,
                    1000 * t.cpu / steps, t.wall / wo.wall, t.cpu / wo.cpu);
      };
      std::printf("%d steps without the docks: %.2f ms a step (user-interface thread %.2f ms)\n", steps,
                  1000 * wo.wall / steps, 1000 * wo.cpu / steps);
      line("with the structure panel and the block list (goal <= 1.20)", w);
      line("the same, the panel's rows and thumbnails made at every block", e);
    }
  }
  fs::remove_all(tool, ec);
  return code;
}
