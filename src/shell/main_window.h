// The main window: menu bar, the toolbar "标准", the status bar with the blue
// picture-size pane, and the tree and the view side by side.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>

#include "presenter/browser.h"

class QLabel;
class QSplitter;
class QToolBar;

namespace qv {

class BatchCommands;
class BlockListDock;
class GameFolderTree;
class PackageView;
class QtHost;
class RecentFolders;

// Asked when closing could not keep the loaded block's edit in its temporary pack.
inline constexpr char kCloseUnsavedQuestion[] = "当前数据块的修改未能写入临时文件，仍要退出吗？";

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(Browser& browser, QtHost& host, QWidget* parent = nullptr);
  ~MainWindow() override;

  GameFolderTree* folderTree() const { return folderTree_; }
  PackageView* view() const { return view_; }
  BlockListDock* blockList() const { return blockList_; }
  RecentFolders* recentFolders() const { return recentFolders_; }
  QtHost& host() const { return host_; }
  QToolBar* toolBar() const { return toolBar_; }
  QSplitter* splitter() const { return splitter_; }
  QLabel* sizePane() const { return sizePane_; }
  // The menu, toolbar and key action of a command; null for the context-menu-only
  // command.
  QAction* action(Command command) const;

  // Runs a command of the menus, toolbar or keys: Exit and About here, every other
  // one through the view, relayed as the tree would while the tree has the focus.
  void OnCommand(Command command);
  // The enabling rule of `command` for the pane that has the focus now.
  bool IsCommandEnabled(Command command) const;
  // True while the tree pane (or a child of it) has the keyboard focus.
  bool TreeHasFocus() const;
  // Sets every action's enabling and the size pane from the browser's state. Runs
  // after each command, on focus changes, before a menu opens and on a short timer.
  void UpdateCommandUI();

  // "更改游戏路径" becomes available (a game folder was chosen).
  void EnableChangeFolder();
  // The text of the picture-size pane.
  void SetSizePaneText(const QString& text);

  // The batch commands (BatchImport, BatchExport, BatchG1lToOgg, BatchOggToG1l) go
  // to this handler. Until one is set the batch menu items stay disabled.
  using BatchHandler = std::function<void(Command command)>;
  void SetBatchHandler(BatchHandler handler);
  void RunBatchCommand(Command command);
  // The batch menu's own handler, set at construction.
  BatchCommands* batchCommands() const { return batchCommands_; }

  // Window size and toolbar place, kept per user in Qt's settings store "Quorvel".
  // Only a persistent frame saves them when it closes.
  void RestoreLayout();
  void SaveLayout() const;
  void SetLayoutPersistent(bool on) { persistLayout_ = on; }
  bool layoutPersistent() const { return persistLayout_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  void CreateClientArea();

  Session& session_;
  Browser& browser_;
  QtHost& host_;
  std::map<Command, QAction*> actions_;
  QToolBar* toolBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  GameFolderTree* folderTree_ = nullptr;
  PackageView* view_ = nullptr;
  BlockListDock* blockList_ = nullptr;
  RecentFolders* recentFolders_ = nullptr;
  QLabel* idlePane_ = nullptr;
  QLabel* sizePane_ = nullptr;
  QLabel* emptyPane_ = nullptr;
  BatchHandler batchHandler_;
  BatchCommands* batchCommands_ = nullptr;
  bool persistLayout_ = false;
};

}  // namespace qv
