// The game folders opened last, newest first, kept per user in Qt's settings store
// "Quorvel", and the 文件 menu's submenu that lists them.
//
// Threads: user-interface thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMenu;

namespace qv {

// English: "Recent folders"
inline constexpr char kRecentFoldersMenuText[] = "最近的文件夹";
// English: "(none)"
inline constexpr char kRecentFoldersEmptyText[] = "（无）";

class RecentFolders : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxFolders = 8;
  // `open` runs when the user picks a folder of the menu.
  RecentFolders(std::function<void(const QString&)> open, QObject* parent = nullptr);
  ~RecentFolders() override;

  QMenu* menu() const { return menu_; }
  // Puts `folder` first (once); the oldest past kMaxFolders are forgotten.
  void Add(const QString& folder);
  QStringList folders() const;

 private:
  void Rebuild();

  std::function<void(const QString&)> open_;
  QMenu* menu_;
};

}  // namespace qv
