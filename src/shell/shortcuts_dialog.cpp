/*
 * Lists the menu bar's keyboard shortcuts in a two-column dialog. RowsOf walks each top-level menu
 * depth first, expanding submenus in place. It turns every action that has at least one shortcut
 * into a row of cleaned-up text and its keys. The constructor lays those rows out in a grid inside
 * a scroll area. Because the rows are read from the live actions, the list shows whatever keys the
 * menus carry at that moment.
 */
#include "shell/shortcuts_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/translator.h"

namespace qv {
namespace {

void CollectRows(const QMenu* menu, std::vector<std::pair<QString, QString>>& rows, QSet<const QAction*>& seen) {
  for (const QAction* action : menu->actions()) {
    if (action->menu()) {
      CollectRows(action->menu(), rows, seen);
      continue;
    }
    // An action placed in several menus is listed once, at its first place in menu order.
    if (action->shortcuts().isEmpty() || seen.contains(action)) continue;
    seen.insert(action);
    QString text = action->text();
    // "上一个数据块(&Z)" → "上一个数据块", "&Open" → "Open".
    text.remove(QRegularExpression(QStringLiteral("\\(&[^)]*\\)")));
    text.remove(QLatin1Char('&'));
    QStringList keys;
    // Each key is written in the platform's native notation, and several keys of one action are
    // joined with a comma.
    for (const QKeySequence& key : action->shortcuts()) keys << key.toString(QKeySequence::NativeText);
    rows.emplace_back(text.trimmed(), keys.join(QStringLiteral(", ")));
  }
}

}  // namespace

std::vector<std::pair<QString, QString>> ShortcutsDialog::RowsOf(const QMenuBar* bar) {
  std::vector<std::pair<QString, QString>> rows;
  QSet<const QAction*> seen;
  for (const QAction* top : bar->actions())
    if (top->menu()) CollectRows(top->menu(), rows, seen);
  return rows;
}

ShortcutsDialog::ShortcutsDialog(std::vector<std::pair<QString, QString>> rows, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("shortcutsDialog"));
  setWindowTitle(QTr("快捷键"));  // English: "Keyboard shortcuts"
  auto* table = new QWidget;
  auto* grid = new QGridLayout(table);
  grid->setHorizontalSpacing(24);
  int row = 0;
  for (const auto& [text, keys] : rows) {
    grid->addWidget(new QLabel(text), row, 0);
    auto* key = new QLabel(keys);
    key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(key, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(table);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tall enough for the whole list on a usual screen; a scroll bar beyond.
  scroll->setMinimumWidth(table->sizeHint().width() + 24);
  // Example: a list 300 pixels tall gets a 300-pixel minimum, while one 900 pixels tall gets 480
  // and scrolls.
  scroll->setMinimumHeight(std::min(table->sizeHint().height(), 480));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setText(QTr("确定"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(buttons);
}

}  // namespace qv
