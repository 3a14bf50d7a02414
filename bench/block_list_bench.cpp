// The block list of the 20,000-block demo folder: the list opened (every row's
// location taken, the table reset and painted) and then scrolled end to end a page
// at a time, each page painted and the describer's results taken in between. The
// anchor is the same table, same size and same scrolling, over a model that
// describes nothing (fixed texts), in this run. The goal is no stall: the ratio
// stays small and no page takes long.
//
// Usage: block_list_bench [--demo DIR] [--blocks N]
#include <unistd.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "demo/make_demo.h"
#include "shell/block_list_dock.h"
#include "shell/block_list_model.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/quorvel_app.h"
#include "whole_runs.h"

namespace fs = std::filesystem;

namespace {

using qv::bench::Clock;
using qv::bench::Root;
using qv::bench::Seconds;

// The anchor's model: the same rows and columns, texts made on the spot.
class PlainModel : public QAbstractTableModel {
 public:
  explicit PlainModel(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 7; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return index.column() == 0 ? QVariant(index.row() + 1) : QVariant(QStringLiteral("纹理集"));
  }

 private:
  int rows_;
};

struct Scroll {
  double seconds = 0;
  double longestPage = 0;
  int pages = 0;
};

// Page by page to the end, each page painted at once and pending events run.
Scroll ScrollToEnd(QTableView& table) {
  Scroll s;
  QScrollBar* bar = table.verticalScrollBar();
  bar->setValue(0);
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  for (int value = 0;; value += bar->pageStep()) {
    const auto page = Clock::now();
    bar->setValue(std::min(value, bar->maximum()));
    table.viewport()->repaint();
    QCoreApplication::processEvents();
    s.longestPage = std::max(s.longestPage, Seconds(page));
    ++s.pages;
    if (value >= bar->maximum()) break;
  }
  s.seconds = Seconds(start);
  return s;
}

void Shape(QTableView& table) {
  table.verticalHeader()->hide();
  table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table.verticalHeader()->setDefaultSectionSize(34);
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
  if (demo.empty()) demo = root / ("demo-" + std::to_string(blocks));
  if (!qv::IsDemoIndex(demo / "DATA0.VLK")) {
    std::printf("making the demo folder %s (%u blocks) ...\n", demo.c_str(), blocks);
    qv::DemoOptions options;
    options.blocks = blocks;
    options.toolFolder = tool;
    const auto made = qv::MakeDemo(demo, options);
    if (!made.ok) {
      std::fprintf(stderr, "%s\n", made.summary.c_str());
      return 1;
    }
  }
  qv::bench::Warm(demo);

  const fs::path toolFolder = root / ("list-run-" + std::to_string(::getpid()));
  fs::remove_all(toolFolder);
  fs::create_directories(toolFolder / "Plugins");
  {
    std::ofstream ini(toolFolder / "Quorvel.ini");
    ini << "[GamePath]\nPATH_Velk=" << demo.string() << "\n";
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tool / "Plugins", ec))
    fs::copy(entry.path(), toolFolder / "Plugins" / entry.path().filename(), fs::copy_options::overwrite_existing, ec);

  QApplication application(argc, argv);
  int code = 0;
  {
    qv::QuorvelApp app(toolFolder);
    app.host().SetUnattended(true);
    app.InitInstance(/*persistLayout=*/false, /*show=*/true);
    qv::MainWindow& frame = *app.mainWindow();
    frame.resize(1024, 900);
    frame.OnCommand(qv::Command::Open);
    QTreeWidgetItem* index = frame.folderTree()->FindItem("DATA0.VLK");
    if (!index) return 1;
    frame.folderTree()->setCurrentItem(index);
    const int rows = app.session().open.blockCount;
    qv::BlockListDock& list = *frame.blockList();
    QTableView& table = *list.table();
    // A list of a useful height; its first Sync is what is timed (no event has run).
    frame.resizeDocks({&list}, {600}, Qt::Vertical);


    auto start = Clock::now();
    list.Sync();
    table.viewport()->repaint();
    QCoreApplication::processEvents();
    const double listOpen = Seconds(start);
    const Scroll listScroll = ScrollToEnd(table);
    start = Clock::now();
    const bool all = list.model()->WaitAllDescribed(600000);
    const double rest = Seconds(start);

    // The anchor, the same size as the list's table, once the describer is idle.
    QTableView plain;
    Shape(plain);
    plain.resize(table.viewport()->size() + QSize(20, 30));
    plain.show();
    PlainModel plainModel(rows);
    start = Clock::now();
    plain.setModel(&plainModel);
    plain.viewport()->repaint();
    QCoreApplication::processEvents();
    const double plainOpen = Seconds(start);
    const Scroll plainScroll = ScrollToEnd(plain);

    std::printf("block list of %d blocks (%d pages of %d rows)\n", rows, listScroll.pages,
                table.viewport()->height() / 34);
    std::printf("  open:   list %.1f ms, plain table %.1f ms\n", listOpen * 1e3, plainOpen * 1e3);
    std::printf("  scroll: list %.1f ms, plain table %.1f ms, ratio %.2f\n", listScroll.seconds * 1e3,
                plainScroll.seconds * 1e3, listScroll.seconds / plainScroll.seconds);
    std::printf("  longest page: list %.1f ms, plain table %.1f ms\n", listScroll.longestPage * 1e3,
                plainScroll.longestPage * 1e3);
    std::printf("  every block described %.2f s after the scroll (%s), thumbnails kept %d\n", rest,
                all ? "all" : "timed out", list.model()->thumbnailCount());
    code = all ? 0 : 1;
    frame.hide();
  }
  fs::remove_all(toolFolder, ec);
  return code;
}
