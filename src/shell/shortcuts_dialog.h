// Help → 快捷键: the keys in force, read from the window's menus so the list
// follows the key scheme chosen in 视图 → 按键.
#pragma once

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class QMenuBar;

namespace qv {

class ShortcutsDialog : public QDialog {
  Q_OBJECT
 public:
  // Each row is an item's text (accelerator marks removed) and its keys.
  explicit ShortcutsDialog(std::vector<std::pair<QString, QString>> rows, QWidget* parent = nullptr);

  // The items of `bar`'s menus (submenus included) that have keys, in menu order.
  static std::vector<std::pair<QString, QString>> RowsOf(const QMenuBar* bar);
};

}  // namespace qv
