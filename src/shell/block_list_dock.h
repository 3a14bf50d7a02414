// The dockable list of the open file's blocks ("数据块列表"): number, root kind,
// frame count, formats, stored size, packing and pending edit, with the first
// texture's thumbnail; filters by kind, format and size, and a box that finds a
// block by its number. Selecting a row loads that block, as go-to-block would; the
// list follows the block the view shows.
//
// Threads: user-interface thread only.
#pragma once

#include <QDockWidget>

#include "presenter/browser.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;
class QTimer;

namespace qv {

class BlockListFilter;
class BlockListModel;
class MainWindow;

// English: "Block list"
inline constexpr char kBlockListTitle[] = "数据块列表";

class BlockListDock : public QDockWidget {
  Q_OBJECT
 public:
  BlockListDock(Browser& browser, MainWindow& frame, QWidget* parent = nullptr);

  BlockListModel* model() const { return model_; }
  BlockListFilter* filter() const { return filter_; }
  QTableView* table() const { return table_; }
  QComboBox* kindBox() const { return kindBox_; }
  QComboBox* formatBox() const { return formatBox_; }
  QSpinBox* minSizeBox() const { return minSize_; }
  QSpinBox* maxSizeBox() const { return maxSize_; }
  QLineEdit* searchBox() const { return search_; }

  // Brings the list up to the open file and the shown block (runs on a timer too).
  void Sync();
  // Loads block `block` as go-to-block would (refused while a job or a save runs,
  // or when the loaded block's edit could not be put in its pack). True when loaded.
  bool LoadBlock(int block);
  // Makes block `block`'s row current and visible, loading it. False when no row
  // shows it (out of range, or filtered out).
  bool FindBlock(int block);

 private:
  void ApplyFilter();
  void ScheduleVisibleUpdate();
  void UpdateVisible();
  void OnCurrentRowChanged(const QModelIndex& current);
  void FollowShownBlock();
  int RowOfBlock(int block) const;

  Browser& browser_;
  MainWindow& frame_;
  BlockListModel* model_;
  BlockListFilter* filter_;
  QTableView* table_;
  QComboBox* kindBox_;
  QComboBox* formatBox_;
  QSpinBox* minSize_;
  QSpinBox* maxSize_;
  QLineEdit* search_;
  QLabel* countLabel_;
  QTimer* visibleTimer_;
  bool following_ = false;  // the row follows the view: no load
  int followedBlock_ = 0;
};

}  // namespace qv
