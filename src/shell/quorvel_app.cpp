/*
 * Builds and runs the windowed program around one session. The constructor wires the session, its
 * package model and the browser to one shared Qt host. InitInstance then creates the main window,
 * attaches it to the host and starts the view and the tree. TakeScreenshot works on that window's
 * tree and view, so InitInstance must run first, and it keeps the host unattended only for its own
 * run.
 */
#include "shell/quorvel_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "platform/copied_views.h"
#include "platform/ini.h"
#include "platform/utf8_path.h"
#include "shell/artwork.h"
#include "shell/game_folder.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/translator.h"

namespace qv {

void SetApplicationIdentity() {
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
  QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.70"));
  QGuiApplication::setDesktopFileName(QStringLiteral("Quorvel.AppID.NoVersion"));
}

FileSystem& ShellFileSystem() {
  // Built on the first call and shared by every later one, so every app made with the default
  // argument uses the same file system.
  static CopiedViewFileSystem files;
  return files;
}

QuorvelApp::QuorvelApp(std::filesystem::path toolFolder, FileSystem& files, ProcessTable* processes)
    : session_(host_, files, std::move(toolFolder), processes), model_(session_), browser_(model_, host_) {}

QuorvelApp::~QuorvelApp() {
  // Detached before the window is destroyed, so the host keeps no pointer to a dead window; the
  // host itself, the first member, is destroyed last.
  host_.Attach(nullptr);
  frame_.reset();
}

void QuorvelApp::InitInstance(bool persistLayout, bool show) {
  InstallTranslations();
  QApplication::setWindowIcon(ProgramIcon());
  frame_ = std::make_unique<MainWindow>(browser_, host_);
  host_.Attach(frame_.get());
  frame_->view()->OnInitialUpdate();
  frame_->SetLayoutPersistent(persistLayout);
  if (persistLayout) frame_->RestoreLayout();
  frame_->setWindowTitle(QString::fromUtf8(kDefaultTitle));
  browser_.display().title = kDefaultTitle;
  if (show) frame_->show();
  frame_->folderTree()->setFocus(Qt::OtherFocusReason);
  frame_->UpdateCommandUI();
}

bool QuorvelApp::TakeScreenshot(const QString& pngPath, QString* error) {
  const bool wasUnattended = host_.unattended();
  host_.SetUnattended(true);
  // Every failing path returns through here, putting the unattended flag back as it was before the
  // call.
  auto fail = [&](const QString& why) {
    host_.SetUnattended(wasUnattended);
    if (error) *error = why;
    return false;
  };
  GameFolderTree* tree = frame_->folderTree();
  const std::string stored =
      GetPrivateProfileString(kGamePathSection, kGamePathKey, "", tree->SettingsFilePath());
  if (!IsExistingFolder(stored))
    return fail(QTr("设置文件 %1 中没有可用的游戏目录").arg(QString::fromStdString(PathToUtf8(tree->SettingsFilePath()))));
  if (!tree->OnOpen()) return fail(QTr("无法打开游戏目录"));
  QTreeWidgetItem* index = tree->FindItem("DATA0.VLK");
  // When the tree's own lookup misses, a recursive, exact, case-sensitive search by item text is
  // tried before giving up.
  if (!index) {
    const auto found = tree->findItems(QStringLiteral("DATA0.VLK"),
                                       Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive);
    if (!found.isEmpty()) index = found.front();
  }
  if (!index) return fail(QTr("游戏目录中没有 DATA0.VLK"));
  tree->setCurrentItem(index);
  tree->scrollToItem(index);
  frame_->view()->setFocus(Qt::OtherFocusReason);
  frame_->UpdateCommandUI();
  // The structure panel's thumbnails come a moment after the block is shown.
  QEventLoop settle;
  QTimer::singleShot(400, &settle, &QEventLoop::quit);
  settle.exec();
  const QPixmap picture = frame_->grab();
  host_.SetUnattended(wasUnattended);
  if (!picture.save(pngPath, "PNG")) return fail(QTr("无法写入 %1").arg(pngPath));
  return true;
}

}  // namespace qv
