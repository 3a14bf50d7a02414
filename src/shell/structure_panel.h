// The dock "结构" (structure): the loaded block's tree, one row per node (kind,
// packing, stored size, and for a frame its texture or sound facts), the current
// frame's row selected, and a strip of thumbnails of the block's texture frames.
// Clicking a frame's row or thumbnail shows that frame.
#pragma once

#include <QDockWidget>
#include <QElapsedTimer>
#include <cstdint>
#include <functional>
#include <vector>

class QListWidget;
class QTreeWidget;
class QTimer;

namespace qv {

class Browser;

class StructurePanel : public QDockWidget {
  Q_OBJECT
 public:
  // Holds `browser`, which must outlive it.
  StructurePanel(Browser& browser, QWidget* parent = nullptr);

  // Brings the rows and the selection up to date with the loaded block; rebuilds
  // only when the block or its frames changed, and within 100 ms of the last
  // rebuild leaves that to a timer, so steps in quick succession rebuild the rows
  // a few times a second. User-interface thread, never while a batch worker holds
  // the tree.
  void Refresh();

  // True while a batch job holds the tree: the delayed thumbnails then wait.
  void SetBusyCheck(std::function<bool()> busy) { busy_ = std::move(busy); }

  QTreeWidget* tree() const { return tree_; }
  QListWidget* thumbnails() const { return thumbs_; }

 signals:
  // The user chose frame n (1-based) in the panel.
  void FrameChosen(int frame);

 private:
  void Rebuild();
  void MakeThumbnails();
  void SelectFrame(int frame);

  Browser& browser_;
  QTreeWidget* tree_;
  QListWidget* thumbs_;
  QTimer* thumbTimer_;
  QTimer* followTimer_;      // a rebuild put off by a quick step
  QElapsedTimer rebuilt_;    // since the last rebuild
  std::vector<std::uintptr_t> signature_;  // what the rows were built from
  std::vector<int> shape_;  // depth of each row, as built
  bool sized_ = false;       // the columns were fitted to a block's rows once
  int selected_ = -1;
  std::function<bool()> busy_;
  bool selecting_ = false;
};

}  // namespace qv
