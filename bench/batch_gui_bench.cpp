// The windowed program's batch export ("批量导出...", pictures, blocks 1 to the
// last) of the 20,000-block demo folder, next to `quorvel-cli export` of the same
// range, both measured in this run on the same disk with the package in the page
// cache. Every block the GUI job loads goes through the user-interface thread and
// back; the goal is that this costs at most half again the command line's time.
// The GUI runs on the offscreen platform; the time is taken from "开始" to the end
// of the job's thread.
//
// Usage: batch_gui_bench [--demo DIR] [--blocks N]
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo/make_demo.h"
#include "demo_folder.h"
#include "platform/spawn.h"
#include "whole_runs.h"
#include "shell/batch_commands.h"
#include "shell/batch_export_dialog.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/quorvel_app.h"

namespace fs = std::filesystem;

namespace {

using qv::bench::Clock;
using qv::bench::Root;
using qv::bench::Run;
using qv::bench::Seconds;
using qv::bench::Warm;

std::size_t CountFiles(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

// The GUI job as a user runs it: Open, DATA0.VLK in the tree, "批量导出..." with
// the range 1 … blockCount and the folder, then "开始". The seconds from "开始" to
// the end of the job, or a negative number when it could not run.
double GuiExport(const fs::path& demo, const fs::path& toolFolder, const fs::path& out, int* blocks) {
  fs::create_directories(toolFolder / "Plugins");
  {
    std::ofstream ini(toolFolder / "Quorvel.ini");
    ini << "[GamePath]\nPATH_Velk=" << demo.string() << "\n";
  }
  // The demo's blocks may be LW-packed: the tool needs its codec beside it.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(QV_BUILT_TOOL_FOLDER) / "Plugins", ec))
    fs::copy(entry.path(), toolFolder / "Plugins" / entry.path().filename(), fs::copy_options::overwrite_existing, ec);

  qv::QuorvelApp app(toolFolder);
  app.host().SetUnattended(true);  // a box would stop the run: it goes to stderr
  app.InitInstance(/*persistLayout=*/false, /*show=*/true);
  qv::MainWindow& frame = *app.mainWindow();
  frame.OnCommand(qv::Command::Open);
  QTreeWidgetItem* index = frame.folderTree()->FindItem("DATA0.VLK");
  if (!index) return -1;
  frame.folderTree()->setCurrentItem(index);
  if (!app.session().open.fileOpen) return -1;
  *blocks = app.session().open.blockCount;

  // The settings dialog is modal: it is filled in from the event loop it runs.
  QTimer fill;
  fill.setInterval(1);
  QObject::connect(&fill, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<qv::BatchExportDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    fill.stop();
    dialog->rangeStartField()->setText("1");
    dialog->rangeEndField()->setText(QString::number(*blocks));
    dialog->pictureRadio()->setChecked(true);
    dialog->folderField()->setText(QString::fromStdString(out.string()));
    dialog->okButton()->click();
  });
  fill.start();
  frame.OnCommand(qv::Command::BatchExport);
  qv::BatchCommands& batch = *frame.batchCommands();
  qv::ProgressDialog* progress = batch.progressDialog();
  if (!progress) return -1;

  QEventLoop loop;
  QObject::connect(&batch, &qv::BatchCommands::jobFinished, &loop, &QEventLoop::quit);
  const auto start = Clock::now();
  progress->startButton()->click();
  loop.exec();
  const double seconds = Seconds(start);
  frame.hide();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path demo;
  std::uint32_t blocks = qv::kDefaultDemoBlocks;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--demo") == 0) demo = argv[i + 1];
    if (std::strcmp(argv[i], "--blocks") == 0) blocks = std::uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path tool = QV_BUILT_TOOL_FOLDER;
  const fs::path root = Root();
  fs::create_directories(root);
  demo = qv::bench::DemoFolder(demo, blocks, tool);
  if (demo.empty()) return 1;
  Warm(demo);

  const fs::path run = root / ("gui-run-" + std::to_string(::getpid()));
  fs::remove_all(run);
  const fs::path cliOut = run / "cli-export", guiOut = run / "gui-export";
  fs::create_directories(cliOut);
  fs::create_directories(guiOut);

  qv::SetApplicationIdentity();
  QApplication application(argc, argv);

  // The command line first, as a user runs it (its whole process).
  auto start = Clock::now();
  if (!Run(tool / "quorvel-cli", {"export", (demo / "DATA0.VLK").string(), "--out", cliOut.string(),
                                  "--tool-folder", (run / "cli-tool").string()})) {
    fs::remove_all(run);
    return 1;
  }
  const double cliSeconds = Seconds(start);

  int blockCount = 0;
  const double guiSeconds = GuiExport(demo, run / "gui-tool", guiOut, &blockCount);
  const std::size_t cliFiles = CountFiles(cliOut), guiFiles = CountFiles(guiOut);
  fs::remove_all(run);
  if (guiSeconds < 0) {
    std::fprintf(stderr, "the windowed program could not run the export\n");
    return 1;
  }

  std::printf("batch export of every picture frame of %d blocks\n", blockCount);
  std::printf("  quorvel-cli export  %7.2f s  %zu files  %8.0f blocks/s\n", cliSeconds, cliFiles,
              blockCount / cliSeconds);
  std::printf("  windowed program    %7.2f s  %zu files  %8.0f blocks/s\n", guiSeconds, guiFiles,
              blockCount / guiSeconds);
  std::printf("  windowed / command line = %.2f (goal <= 1.5)\n", guiSeconds / cliSeconds);
  if (cliFiles != guiFiles) {
    std::fprintf(stderr, "the two exports wrote different numbers of files\n");
    return 1;
  }
  return 0;
}
