// Drag and drop: a picture dropped on the view imports into the current frame, a
// folder dropped on the tree opens it, and the 文件 menu lists the folders opened.
#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include "picture/png_file.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/recent_folders.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

QMimeData* UrlsOf(const std::filesystem::path& path) {
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
  return mime;
}

// Drags `path` over `target` and, when it is accepted, drops it. True when accepted.
bool Drop(QWidget* target, const std::filesystem::path& path) {
  std::unique_ptr<QMimeData> mime(UrlsOf(path));
  const QPointF at(10, 10);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  QCoreApplication::processEvents();
  return drop.isAccepted();
}

class DropTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    QSettings("Quorvel", "Quorvel").remove("RecentFolders");
  }
  void TearDown() override {
    QSettings("Quorvel", "Quorvel").remove("RecentFolders");
    ShellTest::TearDown();
  }
};

TEST_F(DropTest, PictureDroppedOnTheViewImportsIntoTheFrameWithImportsChecks) {
  Start();
  QWidget* viewport = frame().view()->viewport();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  // Nothing is open: no frame to import into, the drop is not offered.
  EXPECT_FALSE(Drop(viewport, bmp));
  OpenPackage();
  const QImage original = frame().view()->canvas()->image();
  // Neither a file of another kind nor a folder is taken.
  WriteFile(temp_ / "notes.txt", std::string("x"));
  EXPECT_FALSE(Drop(viewport, temp_ / "notes.txt"));
  EXPECT_FALSE(Drop(viewport, temp_.path()));
  // A picture of the wrong size is refused as Import refuses it.
  const auto small = temp_ / "small.bmp";
  WriteFile(small, SolidBmp(4, 4, 1, 2, 3));
  script_->Then(ClickButton(QMessageBox::Ok));
  EXPECT_TRUE(Drop(viewport, small));
  EXPECT_EQ(script_->boxes.size(), 1u);
  EXPECT_EQ(frame().view()->canvas()->image(), original);
  EXPECT_FALSE(app_->session().tree.root.modified);
  // The right size replaces frame 1.
  EXPECT_TRUE(Drop(viewport, bmp));
  EXPECT_TRUE(script_->Idle());
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));
  EXPECT_TRUE(app_->session().tree.root.modified);
  EXPECT_TRUE(open().canSave);
  // Any picture kind the import reads is taken: a PNG of the frame's size.
  const Bytes blue = [] {
    Bytes px(8 * 4 * 4, 0);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 250, px[i + 3] = 255;
    return px;
  }();
  const Buffer png = EncodePng(blue, 8, 4);
  WriteFile(temp_ / "blue.png", Bytes(png.data(), png.data() + png.size()));
  EXPECT_TRUE(Drop(viewport, temp_ / "blue.png"));
  EXPECT_TRUE(script_->Idle());
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), QColor(0, 0, 250));
  // Not while a job runs.
  open().busy = true;
  EXPECT_FALSE(Drop(viewport, bmp));
  open().busy = false;
}

TEST_F(DropTest, FolderDroppedOnTheTreeOpensItAndTheFileMenuListsIt) {
  Start();
  OpenPackage();
  const auto other = temp_ / "other";
  std::filesystem::create_directories(other / "sound");
  WriteFile(other / "sound" / "a.g1l", Bytes(64, 0));
  GameFolderTree* tree = frame().folderTree();
  // A file is no folder: not taken.
  EXPECT_FALSE(Drop(tree->viewport(), gameFolder_ / "DATA0.VLK"));
  EXPECT_TRUE(Drop(tree->viewport(), other));
  EXPECT_EQ(open().gameFolder, other);
  EXPECT_NE(tree->FindItem(std::filesystem::path("sound") / "a.g1l"), nullptr);
  EXPECT_EQ(tree->FindItem("DATA0.VLK"), nullptr);
  EXPECT_FALSE(open().fileOpen);
  EXPECT_EQ(StoredGamePath(), other.string());
  // Newest first; the menu item of the first opens it again.
  const QStringList recent = frame().recentFolders()->folders();
  ASSERT_EQ(recent.size(), 2);
  EXPECT_EQ(recent[0].toStdString(), other.string());
  EXPECT_EQ(recent[1].toStdString(), gameFolder_.string());
  QMenu* menu = frame().recentFolders()->menu();
  emit menu->aboutToShow();
  ASSERT_EQ(menu->actions().size(), 2);
  menu->actions()[1]->trigger();
  EXPECT_EQ(open().gameFolder, gameFolder_);
  EXPECT_NE(tree->FindItem("DATA0.VLK"), nullptr);
  EXPECT_EQ(frame().recentFolders()->folders().front().toStdString(), gameFolder_.string());
  // While a job runs the tree refuses, as it refuses a selection.
  open().busy = true;
  script_->Then(ClickButton(QMessageBox::Ok));
  EXPECT_TRUE(Drop(tree->viewport(), other));
  EXPECT_EQ(open().gameFolder, gameFolder_);
  EXPECT_EQ(script_->boxes.size(), 1u);
  open().busy = false;
}

}  // namespace
}  // namespace qv::shelltest
