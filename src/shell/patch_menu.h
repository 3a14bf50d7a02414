// The 文件 menu's patch items: create a patch from the edits (saved or pending),
// apply a patch (its blocks listed with fit or conflict before anything is done)
// and restore the game's originals. They work on the presenter's model and end in
// its Save or a fresh open, so every safety of Save holds.
//
// Thread: the user-interface thread only; every item is refused while a job runs.
#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace qv {

class Browser;
class QtHost;

class PatchMenu : public QObject {
  Q_OBJECT
 public:
  // Holds `browser` and `host`, which must outlive it; `window` parents the dialogs
  // and the object.
  PatchMenu(Browser& browser, QtHost& host, QWidget* window);

  // Inserts the three items and a separator before `before`, and keeps them
  // enabled while a package is open and no Save runs (restore: a loose file too).
  void AddTo(QMenu* menu, QAction* before);

  void CreatePatch();
  void ApplyPatch();
  void RestoreOriginals();

 private:
  bool PackageOpen() const;
  bool FileOpen() const;
  void RestoreLooseFile();

  Browser& browser_;
  QtHost& host_;
  QWidget* window_;
};

}  // namespace qv
