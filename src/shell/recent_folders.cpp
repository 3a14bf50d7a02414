/*
 * Keeps the recently opened game folders in Qt's per-user settings and mirrors them in a menu. The
 * stored list is the only state: folders() reads it each time, Add rewrites it, and Rebuild
 * refills the menu after each change and each time the menu is about to open. Picking an item
 * hands its folder to the open callback.
 */
#include "shell/recent_folders.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSettings>

#include "shell/translator.h"

namespace qv {
namespace {

constexpr char kKey[] = "RecentFolders";

QSettings Settings() { return QSettings(QStringLiteral("Quorvel"), QStringLiteral("Quorvel")); }

}  // namespace

RecentFolders::RecentFolders(std::function<void(const QString&)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)), menu_(new QMenu(QTr(kRecentFoldersMenuText))) {
  menu_->setObjectName(QStringLiteral("recentFoldersMenu"));
  connect(menu_, &QMenu::aboutToShow, this, &RecentFolders::Rebuild);
  Rebuild();
}

RecentFolders::~RecentFolders() { delete menu_; }

QStringList RecentFolders::folders() const { return Settings().value(QString::fromUtf8(kKey)).toStringList(); }

void RecentFolders::Add(const QString& folder) {
  if (folder.isEmpty()) return;
  QStringList list = folders();
  // Example: adding B to [A, B, C] gives [B, A, C]; adding a new folder to a full list of eight
  // drops the oldest from the end.
  list.removeAll(folder);
  list.prepend(folder);
  while (list.size() > kMaxFolders) list.removeLast();
  Settings().setValue(QString::fromUtf8(kKey), list);
  Rebuild();
}

void RecentFolders::Rebuild() {
  menu_->clear();
  const QStringList list = folders();
  if (list.isEmpty()) {
    menu_->addAction(QTr(kRecentFoldersEmptyText))->setEnabled(false);
    return;
  }
  for (int i = 0; i < list.size(); ++i) {
    const QString folder = list[i];
    // "&1 folder": the digit is the item's key in the open menu.
    QAction* action = menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(folder)));
    connect(action, &QAction::triggered, this, [this, folder] {
      if (open_) open_(folder);
    });
  }
}

}  // namespace qv
