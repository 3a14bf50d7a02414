// The picture view, the structure panel and the edits the user can see and take
// back, driven as a user drives them on the generated package.
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>

#include "block/block_tree.h"
#include "shell/main_window.h"
#include "shell/qt_host.h"
#include "shell/package_view.h"
#include "shell/structure_panel.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

using Backdrop = PictureCanvas::Backdrop;
using Channel = PictureCanvas::Channel;

// A 16 × 16 texture: a transparent top-left corner of 8 × 8 pixels (green with
// alpha 0), a half-transparent white pixel at (12, 2), the rest opaque red.
Bytes CornerTexture() {
  Bytes bgra(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = &bgra[std::size_t(4 * (16 * y + x))];
      if (x < 8 && y < 8) p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 0;
      else p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
    }
  std::uint8_t* half = &bgra[std::size_t(4 * (16 * 2 + 12))];
  half[0] = half[1] = half[2] = 255, half[3] = 128;
  return bgra;
}

QImage Painted(QWidget* canvas) { return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32); }

Bytes LeafBytes(Session& session, int frame) {
  const BlockNode* leaf = FindNode(session.tree, session.tree.frames.at(std::size_t(frame - 1)));
  const auto content = leaf->content();
  return Bytes(content.begin(), content.end());
}

TEST_F(ShellTest, AlphaIsDrawnOverTheChosenBackdrop) {
  Start();
  const Bytes texture = CornerTexture();
  frame().host().ShowPicture(texture, 16, 16);
  PackageView& view = *frame().view();
  struct Case {
    Backdrop backdrop;
    Channel channel;
    QColor corner, cornerNextSquare, half, opaque;
  };
  const QColor light(204, 204, 204), dark(153, 153, 153), red(255, 0, 0);
  const std::vector<Case> cases = {
      // The checkerboard's 8-pixel squares show through the transparent corner only.
      {Backdrop::Checkerboard, Channel::Rgb, light, light, QColor(204, 204, 204), red},  // half white over dark
      {Backdrop::Black, Channel::Rgb, Qt::black, Qt::black, QColor(128, 128, 128), red},
      {Backdrop::White, Channel::Rgb, Qt::white, Qt::white, Qt::white, red},
      // Alpha ignored: the transparent pixels' own colour.
      {Backdrop::AlphaIgnored, Channel::Rgb, QColor(0, 255, 0), QColor(0, 255, 0), Qt::white, red},
      {Backdrop::Checkerboard, Channel::Alpha, Qt::black, Qt::black, QColor(128, 128, 128), Qt::white},
      {Backdrop::Checkerboard, Channel::Green, Qt::white, Qt::white, Qt::white, Qt::black},
  };
  for (const Case& c : cases) {
    view.SetBackdrop(c.backdrop);
    view.SetChannel(c.channel);
    const QImage shown = Painted(view.canvas());
    ASSERT_EQ(shown.size(), QSize(16, 16));
    const auto near = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    };
    SCOPED_TRACE(int(c.backdrop) * 10 + int(c.channel));
    EXPECT_TRUE(near(shown.pixelColor(0, 0), c.corner)) << shown.pixelColor(0, 0).name().toStdString();
    EXPECT_TRUE(near(shown.pixelColor(7, 7), c.cornerNextSquare)) << shown.pixelColor(7, 7).name().toStdString();
    EXPECT_TRUE(near(shown.pixelColor(12, 2), c.half)) << shown.pixelColor(12, 2).name().toStdString();
    EXPECT_TRUE(near(shown.pixelColor(15, 15), c.opaque)) << shown.pixelColor(15, 15).name().toStdString();
  }
  // The second square of the checkerboard is the dark one.
  view.SetChannel(Channel::Rgb);
  view.SetBackdrop(Backdrop::Checkerboard);
  frame().host().ShowPicture(Bytes(32 * 32 * 4, 0), 32, 32);
  EXPECT_EQ(Painted(view.canvas()).pixelColor(9, 1), dark);
  EXPECT_EQ(Painted(view.canvas()).pixelColor(9, 9), light);
}

TEST_F(ShellTest, ZoomFitsALargeTextureAndEnlargesWithSquarePixels) {
  Start();
  frame().resize(1000, 700);
  QCoreApplication::processEvents();
  PackageView& view = *frame().view();
  frame().host().ShowPicture(Bytes(2048 * 1024 * 4, 0x40), 2048, 1024);
  EXPECT_EQ(view.canvas()->size(), QSize(2048, 1024));  // 1:1 until asked
  // The picture-size pane is never cut.
  frame().SetSizePaneText(QStringLiteral("图片大小:  2048 X 1024"));
  EXPECT_GT(frame().sizePane()->width(),
            frame().sizePane()->fontMetrics().horizontalAdvance(frame().sizePane()->text()));
  view.ZoomFit();
  const QSize room = view.maximumViewportSize();
  const QSize shown = view.canvas()->size();
  EXPECT_LE(shown.width(), room.width());
  EXPECT_LE(shown.height(), room.height());
  // The picture's side that limits it fills the view; the aspect stays.
  EXPECT_GE(shown.width(), room.width() - 1);
  EXPECT_NEAR(double(shown.width()) / shown.height(), 2.0, 0.01);
  EXPECT_TRUE(view.fitting());
  EXPECT_TRUE(view.zoomPane()->text().startsWith(QStringLiteral("适合 ")));
  // A new picture is fitted as well while fit is on; any other zoom leaves it.
  frame().host().ShowPicture(Bytes(32 * 32 * 4, 0x40), 32, 32);
  EXPECT_EQ(view.canvas()->size().height(), std::min(room.height(), room.width()));
  view.ZoomActual();
  EXPECT_FALSE(view.fitting());
  EXPECT_EQ(view.canvas()->size(), QSize(32, 32));
  EXPECT_EQ(view.zoomPane()->text(), "100%");

  // Ctrl+wheel and the keys step the zoom; enlarged pixels are squares of one colour.
  Bytes two(2 * 1 * 4, 0);
  two[2] = 255, two[3] = 255;           // (0, 0) red
  two[4 + 0] = 255, two[4 + 3] = 255;   // (1, 0) blue
  frame().host().ShowPicture(two, 2, 1);
  view.ZoomIn();
  view.ZoomIn();
  EXPECT_EQ(view.canvas()->zoom(), 2.0);
  QTest::keyClick(&frame(), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(view.canvas()->zoom(), 3.0);
  const QImage shownTwo = Painted(view.canvas());
  ASSERT_EQ(shownTwo.size(), QSize(6, 3));
  for (int x = 0; x < 6; ++x)
    EXPECT_EQ(shownTwo.pixelColor(x, 2), x < 3 ? QColor(255, 0, 0) : QColor(0, 0, 255)) << x;
  QWheelEvent wheel(QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view.viewport(), &wheel);
  EXPECT_EQ(view.canvas()->zoom(), 2.0);
  QTest::keyClick(&frame(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(view.canvas()->zoom(), 1.0);

  // The pixel under the pointer: x, y and its blue, green, red, alpha bytes.
  QTest::mouseMove(view.canvas(), QPoint(1, 0));
  EXPECT_EQ(view.pixelPane()->text(), "x 1 y 0  B 255 G 0 R 0 A 255");
}

TEST_F(ShellTest, StructurePanelListsTheBlockAndChoosesFrames) {
  Start();
  OpenPackage();
  FocusView();
  StructurePanel& panel = *frame().view()->structurePanel();
  frame().UpdateCommandUI();
  QTreeWidget* tree = panel.tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* set = tree->topLevelItem(0);
  auto row = [](QTreeWidgetItem* item) {
    QStringList cells;
    for (int i = 0; i < 4; ++i) cells << item->text(i);
    return cells.join(QLatin1Char('|')).toStdString();
  };
  // The root's stored size is the index's.
  const auto stored = app_->session().store.packageIndex.entries.at(0).storedSize;
  EXPECT_EQ(row(set), "GT1G|不压缩|" + std::to_string(stored) + "|2 项");
  ASSERT_EQ(set->childCount(), 2);
  EXPECT_EQ(row(set->child(0)), "帧 1  纹理|不压缩|" + set->child(0)->text(2).toStdString() + "|32位 8 X 4 mip 1");
  EXPECT_EQ(row(set->child(1)), "帧 2  纹理|不压缩|" + set->child(1)->text(2).toStdString() + "|32位 4 X 4 mip 1");
  EXPECT_EQ(set->child(0)->text(2).toInt(), 8 + 8 * 4 * 4);  // header and top level
  EXPECT_EQ(tree->currentItem(), set->child(0));
  // The status bar says what the frame is and where the block lies.
  EXPECT_TRUE(frame().view()->infoPane()->text().startsWith(QStringLiteral("格式 32位  8 X 4  mip 1  打包 不压缩  DATA1.VLK @ 0x")))
      << frame().view()->infoPane()->text().toStdString();

  // Thumbnails come right after the block is shown; choosing one shows its frame.
  QTRY_COMPARE(panel.thumbnails()->count(), 2);
  // The tree takes the height the strip leaves: no empty band under the strip.
  EXPECT_GE(panel.thumbnails()->geometry().bottom(), panel.widget()->height() - 2);
  EXPECT_GT(tree->height(), panel.thumbnails()->height());
  panel.thumbnails()->setCurrentRow(1);
  EXPECT_EQ(Title(), "Quorvel:    数据包 1/19999  帧 2/2");
  EXPECT_EQ(frame().view()->canvas()->size(), QSize(4, 4));
  frame().UpdateCommandUI();
  EXPECT_EQ(tree->currentItem(), set->child(1));
  tree->setCurrentItem(set->child(0));
  EXPECT_EQ(Title(), "Quorvel:    数据包 1/19999  帧 1/2");

  // The sound block: its container and its sound's facts. A step right after
  // the last rebuild gets its rows a moment later.
  Key(frame().view(), Qt::Key_X);
  frame().UpdateCommandUI();
  auto top = [tree] { return tree->topLevelItemCount() ? tree->topLevelItem(0)->text(0) : QString(); };
  QTRY_COMPARE(top(), QStringLiteral("_L1G"));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
  const std::string sound = tree->topLevelItem(0)->child(0)->text(3).toStdString();
  if (HaveRealOgg()) {
    EXPECT_NE(sound.find(" 声道 "), std::string::npos) << sound;
  }
  EXPECT_EQ(panel.thumbnails()->count(), 0);

  // Steps in quick succession: the rows end on the block shown.
  for (int i = 0; i < 4; ++i) Key(frame().view(), Qt::Key_X);
  Key(frame().view(), Qt::Key_Home);
  QTRY_COMPARE(top(), QStringLiteral("GT1G"));
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  Key(frame().view(), Qt::Key_X);

  // The empty block says so in the view and the pane keeps no old size.
  Key(frame().view(), Qt::Key_X);
  EXPECT_EQ(frame().view()->canvas()->note().toStdString(), "此数据块为空");
  EXPECT_EQ(SizePane(), "此数据块为空");
  EXPECT_EQ(Painted(frame().view()->canvas()).size(), frame().view()->viewport()->size());
}

TEST_F(ShellTest, UndoOfAnImportPutsTheFrameBytesBack) {
  Start();
  OpenPackage();
  FocusView();
  Session& session = app_->session();
  const Bytes original = LeafBytes(session, 1);
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  QAction* undo = frame().view()->undoImportAction();
  frame().UpdateCommandUI();
  EXPECT_FALSE(undo->isEnabled());

  // Undone on the same block: the bytes as before, nothing left to save.
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  ASSERT_NE(LeafBytes(session, 1), original);
  frame().UpdateCommandUI();
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_NE(frame().windowTitle().toStdString().find("待保存 1 个数据块"), std::string::npos);
  EXPECT_EQ(frame().view()->pendingMenu()->actions().front()->text().toStdString(), "数据块 1");
  // Alt+Backspace: Ctrl+Z stays "previous block".
  Key(frame().view(), Qt::Key_Backspace, Qt::AltModifier);
  EXPECT_EQ(LeafBytes(session, 1), original);
  frame().UpdateCommandUI();
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(frame().windowTitle().toStdString(), "Quorvel:    数据包 1/19999  帧 1/2");
  EXPECT_FALSE(open().canSave);

  // Undone after leaving the block: it comes back, its pack goes.
  const auto pack = toolFolder_ / "temppacks" / "DATA0.VLK" / "00000000.sbd";
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  Key(frame().view(), Qt::Key_X);
  ASSERT_TRUE(std::filesystem::exists(pack));
  undo->trigger();
  EXPECT_EQ(int(open().currentBlock), 1);
  EXPECT_EQ(LeafBytes(session, 1), original);
  EXPECT_FALSE(std::filesystem::exists(pack));
  Key(frame().view(), Qt::Key_X);
  EXPECT_FALSE(std::filesystem::exists(pack));

  // A cancelled import leaves the undo of the one before it.
  Key(frame().view(), Qt::Key_Z);
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  script_->Then(CancelDialog());
  Key(frame().view(), Qt::Key_I);
  frame().UpdateCommandUI();
  EXPECT_TRUE(undo->isEnabled());
  undo->trigger();
  EXPECT_EQ(LeafBytes(session, 1), original);
  EXPECT_TRUE(script_->boxes.empty());
}

TEST_F(ShellTest, RestoreAndClosingAskBeforeDroppingOrKeepingEdits) {
  Start();
  OpenPackage();
  FocusView();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  const auto pack = toolFolder_ / "temppacks" / "DATA0.VLK" / "00000000.sbd";
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  Key(frame().view(), Qt::Key_X);
  ASSERT_TRUE(std::filesystem::exists(pack));

  // Restore declined: the pack stays.
  script_->Then(ClickButton(QMessageBox::No));
  Key(frame().view(), Qt::Key_R);
  ASSERT_EQ(script_->boxes.size(), 1u);
  EXPECT_EQ(script_->boxes[0], "Quorvel|还原将丢弃 1 个数据块未保存的修改，确定吗？");
  EXPECT_TRUE(std::filesystem::exists(pack));

  // Closing: cancel stays, and nothing is written.
  const auto dataBefore = ReadFile(gameFolder_ / "DATA1.VLK");
  script_->Then(ClickButton(QMessageBox::Cancel));
  EXPECT_FALSE(frame().close());
  EXPECT_TRUE(frame().isVisible());
  EXPECT_EQ(script_->boxes.back(), "Quorvel|有 1 个数据块的修改尚未保存到游戏文件。");
  EXPECT_EQ(ReadFile(gameFolder_ / "DATA1.VLK"), dataBefore);

  // Save now: the edit reaches the game's files, and the window closes.
  script_->Then(ClickButton(QMessageBox::Save));
  EXPECT_TRUE(frame().close());
  EXPECT_NE(ReadFile(gameFolder_ / "DATA1.VLK"), dataBefore);
  EXPECT_FALSE(std::filesystem::exists(pack));
}

TEST_F(ShellTest, OpeningAPackageWithWaitingEditsSaysSo) {
  Start();
  OpenPackage();
  FocusView();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  script_->Then(ClickButton(QMessageBox::No));  // keep for the next run
  EXPECT_TRUE(frame().close());
  app_.reset();
  Start();
  OpenPackage();
  auto* pane = frame().findChild<QLabel*>(QStringLiteral("idlePane"));
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->text().toStdString(), "有 1 个数据块的修改等待保存（文件 → 待保存的修改）");
  // Restore drops them: the pane no longer says that a block waits.
  script_->Then(ClickButton(QMessageBox::Yes));
  Key(frame().view(), Qt::Key_R);
  EXPECT_EQ(pane->text().toStdString(), "就绪");
}

}  // namespace
}  // namespace qv::shelltest

namespace qv::shelltest {
namespace {

TEST_F(ShellTest, ExportSuggestsTheBatchNameInTheLastFolder) {
  Start();
  OpenPackage();
  FocusView();
  std::filesystem::create_directories(temp_ / "out");
  const auto first = temp_ / "out" / "first.bmp";
  QString suggested, folder;
  auto look = [&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    folder = dialog->directory().absolutePath();
    const QStringList chosen = dialog->selectedFiles();
    suggested = chosen.isEmpty() ? QString() : QFileInfo(chosen.front()).fileName();
  };
  script_->Then([&](QWidget* widget) {
    look(widget);
    ChooseFile(first)(widget);
  });
  Key(frame().view(), Qt::Key_E);
  EXPECT_EQ(suggested.toStdString(), "00000001_00001.bmp");
  ASSERT_TRUE(std::filesystem::exists(first));

  // The next picker, of any kind, starts where the last one was left.
  Key(frame().view(), Qt::Key_V);
  script_->Then([&](QWidget* widget) {
    look(widget);
    CancelDialog()(widget);
  });
  Key(frame().view(), Qt::Key_E);
  EXPECT_EQ(suggested.toStdString(), "00000001_00002.bmp");
  EXPECT_EQ(QDir::toNativeSeparators(folder).toStdString(), std::filesystem::canonical(temp_ / "out").string());
  script_->Then([&](QWidget* widget) {
    look(widget);
    CancelDialog()(widget);
  });
  Key(frame().view(), Qt::Key_I);
  EXPECT_EQ(QDir::toNativeSeparators(folder).toStdString(), std::filesystem::canonical(temp_ / "out").string());

  // A name typed with ".png" writes PNG, and the next export suggests ".png".
  const auto png = temp_ / "out" / "second.png";
  script_->Then(ChooseFile(png));
  Key(frame().view(), Qt::Key_E);
  ASSERT_TRUE(std::filesystem::exists(png));
  EXPECT_EQ(ReadFile(png).at(1), 'P');
  script_->Then([&](QWidget* widget) {
    look(widget);
    CancelDialog()(widget);
  });
  Key(frame().view(), Qt::Key_E);
  EXPECT_EQ(suggested.toStdString(), "00000001_00002.png");
}

TEST_F(ShellTest, ViewSettingsAreKeptPerUser) {
  app_ = std::make_unique<QuorvelApp>(toolFolder_);
  app_->InitInstance(/*persistLayout=*/true);
  PackageView& view = *frame().view();
  EXPECT_EQ(view.canvas()->backdrop(), PictureCanvas::Backdrop::Checkerboard);
  QMenu* menu = frame().findChild<QMenu*>(QStringLiteral("viewMenu"));
  ASSERT_NE(menu, nullptr);
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("白色背景") || action->text() == QStringLiteral("透明通道 A")) action->trigger();
    if (action->text() == QStringLiteral("适合窗口")) action->trigger();
  }
  EXPECT_EQ(view.canvas()->backdrop(), PictureCanvas::Backdrop::White);
  frame().close();
  app_ = std::make_unique<QuorvelApp>(toolFolder_);
  app_->InitInstance(/*persistLayout=*/true);
  EXPECT_EQ(frame().view()->canvas()->backdrop(), PictureCanvas::Backdrop::White);
  EXPECT_EQ(frame().view()->canvas()->channel(), PictureCanvas::Channel::Alpha);
  EXPECT_TRUE(frame().view()->fitting());
  // The menu's checks follow the kept choice.
  for (QAction* action : frame().findChild<QMenu*>(QStringLiteral("viewMenu"))->actions())
    if (action->text() == QStringLiteral("白色背景")) {
      EXPECT_TRUE(action->isChecked());
    }
}

}  // namespace
}  // namespace qv::shelltest
