// The game file tree: everything in the game folder the tool can open, under the
// root "文件目录". Selecting a file opens it in the view. It also runs the two
// game-folder commands, Open and Change game folder.
#pragma once

#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <filesystem>

#include "presenter/browser.h"
#include "shell/game_folder.h"

namespace qv {

class MainWindow;

// Draws a selected item's text black on light blue whether or not the tree has the
// focus, and frames it in blue while the focus is elsewhere, so the open file stays
// easy to find.
class TreeItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class GameFolderTree : public QTreeWidget {
  Q_OBJECT
 public:
  GameFolderTree(Browser& browser, MainWindow& frame, QWidget* parent = nullptr);

  // Open (Command::Open): the game folder from the settings file,
  // or from the folder picker until an existing folder is chosen; the options of
  // "TOOLSET"; the tree rebuilt. False only when the picker cannot be shown (an
  // unattended run) and no stored folder serves.
  bool OnOpen();
  // Change game folder (Command::ChangeFolder): always the picker; never
  // reads the settings file.
  bool OnChangeFolder();

  // Lists open.gameFolder afresh under a new root item, everything expanded.
  void RebuildFileTree();

  QTreeWidgetItem* rootItem() const { return rootItem_; }
  // The path of `item` below the game folder: the names of its ancestors under the
  // root and its own, joined by separators.
  std::filesystem::path ItemRelativePath(const QTreeWidgetItem* item) const;
  // The first item, in tree order, whose relative path is `relative`; null if none.
  QTreeWidgetItem* FindItem(const std::filesystem::path& relative) const;

  std::filesystem::path SettingsFilePath() const;

  // Lists `folder` as the game folder, as Change game folder would with it chosen
  // (kept in the settings file). Refused while a save or a job runs; a folder that
  // cannot be read is told. True when listed.
  bool OpenFolder(const std::filesystem::path& folder);

 signals:
  // A game folder was listed (Open, Change game folder, a drop, a recent folder).
  void folderOpened(const QString& folder);

 protected:
  // A folder dropped on the tree opens it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void OnSelectionChanged();
  bool ChooseGameFolder(std::string& candidate, bool askFirst);
  void AcceptGameFolder(const std::string& candidate);

  Browser& browser_;
  Session& session_;
  MainWindow& frame_;
  QTreeWidgetItem* rootItem_ = nullptr;
};

}  // namespace qv
