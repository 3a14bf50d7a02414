/*
 * PackageView is the scroll area that shows the current frame's picture on a PictureCanvas, with
 * the info, pixel and zoom panes in the main window's status bar and the structure panel docked on
 * the right. Commands from the menus, the toolbar and the context menu reach OnCommand, which
 * hands them to the Browser, the folder tree or the batch handler, then calls CommandDone to
 * refresh the window unless a batch job is active. While a batch job runs, ShowPicture,
 * ShowBackground and ShowNothing only keep their request, the last one winning, until ShowPending
 * or TakeKeptPicture delivers it. MainWindow::UpdateCommandUI calls RefreshPanels, which keeps the
 * title, the pending-edits menu and the panes in step with the model. InstallMenus needs the
 * context menu built by the constructor and the main window's File, Browse and Batch menus already
 * on the bar.
 */
#include "shell/package_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "model/block_outline.h"

#include "shell/artwork.h"
#include "shell/batch_commands.h"
#include "shell/language_menu.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/qt_host.h"
#include "shell/sound_player.h"
#include "shell/structure_panel.h"
#include "shell/translator.h"

namespace qv {
namespace {

// Ascending zoom factors: ZoomIn and ZoomOut step along them, and ZoomFit clamps its result to the
// first and last, 1/16 and 32.
constexpr std::array<double, 17> kZoomSteps = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1, 1.5, 2,
                                               3,        4,       6,       8,       12,      16,      24,      32};
// The same settings store as MainWindow's layout, so the view's choices sit beside the window
// geometry.
constexpr char kSettingsKey[] = "Quorvel";
constexpr int kStructureWidth = 420;
// How long the status bar tells what a command did.
constexpr int kDoneNoteMs = 8000;

// English: "Restore drops the edits of %1 blocks that were not saved. Go on?"
QString RestoreQuestion(int blocks) { return QTr("还原将丢弃 %1 个数据块未保存的修改，确定吗？").arg(blocks); }
// English: "%1 blocks have edits that were not saved. Save them into the game's files now?"
QString CloseQuestion(int blocks) {
  // ConfirmClose shows this text with the Save now, Keep for next time and Cancel buttons.
  return QTr("有 %1 个数据块的修改尚未保存到游戏文件。").arg(blocks);
}

}  // namespace

PackageView::PackageView(Browser& browser, MainWindow& frame, QWidget* parent)
    : QScrollArea(parent), session_(browser.session()), browser_(browser), frame_(frame) {
  setObjectName(QStringLiteral("packageView"));
  setFocusPolicy(Qt::StrongFocus);
  setWidgetResizable(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setBackgroundRole(QPalette::Base);
  // The canvas is not resized by the scroll area; it takes its own size from the picture and the
  // zoom.
  canvas_ = new PictureCanvas;
  canvas_->resize(300, 300);
  setWidget(canvas_);
  // Both filters only give the view the focus on a mouse press; see eventFilter.
  canvas_->installEventFilter(this);
  viewport()->installEventFilter(this);

  player_ = new SoundPlayer(this);
  BuildContextMenu();
  connect(canvas_, &PictureCanvas::PixelHovered, this, &PackageView::ShowPixel);

  // Status panes of the picture: what the frame is, the zoom, the pixel under the pointer.
  QStatusBar* bar = frame_.statusBar();
  infoPane_ = new QLabel(bar);
  infoPane_->setObjectName(QStringLiteral("infoPane"));
  bar->addWidget(infoPane_, 2);
  pixelPane_ = new QLabel(bar);
  pixelPane_->setObjectName(QStringLiteral("pixelPane"));
  // Sized for the widest pixel text, so the pane keeps its width as the pointer moves.
  pixelPane_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("x 0000 y 0000  B 255 G 255 R 255 A 255")));
  bar->addWidget(pixelPane_);
  zoomPane_ = new QLabel(QStringLiteral("100%"), bar);
  zoomPane_->setObjectName(QStringLiteral("zoomPane"));
  zoomPane_->setMinimumWidth(fontMetrics().horizontalAdvance(QTr("适合 3200%")));
  bar->addWidget(zoomPane_);

  structure_ = new StructurePanel(browser_, &frame_);
  frame_.addDockWidget(Qt::RightDockWidgetArea, structure_);
  // Wide enough for a frame's row (kind, packing, size, format and mipmaps) uncut.
  frame_.resizeDocks({structure_}, {kStructureWidth}, Qt::Horizontal);
  connect(structure_, &StructurePanel::FrameChosen, this, &PackageView::ChooseFrame);
  // The structure panel treats a running batch job or a file being opened as busy.
  structure_->SetBusyCheck([this] {
    const BatchCommands* batch = frame_.batchCommands();
    return (batch && batch->Active()) || session_.open.busy;
  });
}

void PackageView::OnInitialUpdate() {
  canvas_->resize(300, 300);
  browser_.OnInitialUpdate();
}

void PackageView::OnCommand(Command command) {
  switch (command) {
    case Command::Open: frame_.folderTree()->OnOpen(); break;
    case Command::ChangeFolder: frame_.folderTree()->OnChangeFolder(); break;
    case Command::BatchImport:
    case Command::BatchExport:
    case Command::BatchG1lToOgg:
    case Command::BatchOggToG1l: frame_.RunBatchCommand(command); break;
    case Command::Restore:
      // The Restore rule is checked again, with true as the second argument, before the question
      // about discarding edits is asked.
      if (browser_.IsEnabled(Command::Restore, true) && ConfirmRestore()) browser_.Run(command);
      break;
    case Command::Save: {
      // The status bar says what Save did: the blocks whose edits reached the game's files.
      const std::size_t before = PendingBlocks(browser_.model()).size();
      browser_.Run(command);
      const std::size_t after = PendingBlocks(browser_.model()).size();
      if (after < before)
        // English: "Saved %1 blocks to the game's files"
        frame_.statusBar()->showMessage(QTr("已保存 %1 个数据块到游戏文件").arg(before - after), kDoneNoteMs);
      break;
    }
    case Command::Exit:
    // Returns before CommandDone: the main window handles these two itself.
    case Command::About: return;  // the main frame's
    default: browser_.Run(command); break;
  }
  CommandDone();
}

void PackageView::OpenSelectedFile() {
  browser_.OpenSelectedFile();
  AnnounceWaitingEdits();
  CommandDone();
}

void PackageView::LoadCurrentBlock() {
  browser_.LoadCurrentBlock();
  CommandDone();
}

void PackageView::ShowFrame() {
  browser_.ShowFrame();
  CommandDone();
}

void PackageView::ResetView() {
  browser_.ResetView();
  CommandDone();
}

// During a batch job the refresh is skipped; the main window's 250 ms timer brings the menus up to
// date instead.
void PackageView::CommandDone() {
  const BatchCommands* batch = frame_.batchCommands();
  if (!batch || !batch->Active()) frame_.UpdateCommandUI();
}

// Requests are kept only while the job is Running, not for the whole time it is Active.
bool PackageView::KeepRequest() const {
  const BatchCommands* batch = frame_.batchCommands();
  return batch && batch->Running();
}

void PackageView::ShowPending() {
  // The request is cleared before it is placed, so placing cannot show it a second time.
  const Request request = std::exchange(pending_, Request::None);
  switch (request) {
    case Request::Picture: PlacePicture(std::exchange(pendingImage_, QImage())); break;
    case Request::Background: PlaceBackground(); break;
    case Request::Nothing: PlaceNothing(); break;
    case Request::None: break;
  }
}

// Hands a kept picture to the caller and drops the request; any other kept request stays and a
// null image is returned.
QImage PackageView::TakeKeptPicture() {
  if (pending_ != Request::Picture) return QImage();
  pending_ = Request::None;
  return std::exchange(pendingImage_, QImage());
}

// While kept, the image is moved in and replaces any earlier kept request.
void PackageView::ShowPicture(QImage image) {
  if (KeepRequest()) {
    pending_ = Request::Picture;
    pendingImage_ = std::move(image);
    return;
  }
  PlacePicture(std::move(image));
}

void PackageView::PlacePicture(QImage image) {
  showingBackground_ = false;
  // The sound frame's picture is artwork, not a texture with alpha.
  const bool artwork = session_.open.fileOpen && session_.open.blockHasFrames && [&] {
    const BlockNode* leaf = browser_.model().CurrentLeaf();
    return leaf && leaf->kind == KindSound;
  }();
  canvas_->SetImage(std::move(image), artwork);
  // Fit mode refits each new picture; otherwise the current zoom is applied again, which also
  // refills the zoom pane after a note cleared it.
  if (fit_)
    ZoomFit();
  else
    SetZoom(canvas_->zoom(), false);  // the zoom pane again after an empty block
  PlacePlayer();
}

void PackageView::ShowBackground() {
  if (KeepRequest()) {
    pending_ = Request::Background;
    pendingImage_ = QImage();
    return;
  }
  PlaceBackground();
}

void PackageView::PlaceBackground() {
  showingBackground_ = true;
  // The background is shown as designed, never zoomed.
  canvas_->SetZoom(1.0);
  canvas_->SetImage(BackgroundPicture(), true);
  PlacePlayer();
}

void PackageView::ShowNothing() {
  if (KeepRequest()) {
    pending_ = Request::Nothing;
    pendingImage_ = QImage();
    return;
  }
  PlaceNothing();
}

void PackageView::PlaceNothing() {
  showingBackground_ = false;
  canvas_->SetImage(QImage());
  // An open block without frames says why the view is empty.
  const char* text = session_.open.busy ? nullptr : NoFramesNote(session_);
  const QString note = text ? QTr(text) : QString();
  // With a note the canvas fills the viewport so the note is drawn across the whole view, and no
  // zoom is shown because there is no picture.
  if (!note.isEmpty()) {
    canvas_->resize(viewport()->size());
    zoomPane_->clear();
  }
  canvas_->SetNote(note);
}

void PackageView::PlaySound(const QString& wavPath) {
  player_->Play(wavPath);
  PlacePlayer();
}

void PackageView::StopSound() { player_->Stop(); }

// The player sits in the viewport's bottom-left corner, 6 px in and 5 px up, raised above the
// canvas; a hidden player is not moved.
void PackageView::PlacePlayer() {
  if (!player_->isVisible()) return;
  player_->adjustSize();
  const QRect area = viewport()->geometry();
  player_->move(area.left() + 6, area.bottom() - player_->height() - 5);
  player_->raise();
}

void PackageView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Only a real picture is refitted on resize; the background keeps zoom 1.
  if (fit_ && !canvas_->image().isNull() && !showingBackground_) ZoomFit();
  // A note keeps filling the viewport as it changes size.
  if (canvas_->image().isNull() && !canvas_->note().isEmpty()) canvas_->resize(viewport()->size());
  PlacePlayer();
}

void PackageView::SetZoom(double zoom, bool fit) {
  // fit_ is stored even while the background shows, so the next picture follows the choice.
  fit_ = fit;
  // The background is shown as designed; the choice waits for a picture.
  if (showingBackground_) return;
  // Keep the picture's point in the middle of the view where it was.
  const double old = canvas_->zoom();
  // For example scroll 100, viewport width 400 and old zoom 2 put the middle at picture x
  // (100+200)/2 = 150; at zoom 4 the scroll becomes 150*4-200 = 400.
  const QPointF middle((horizontalScrollBar()->value() + viewport()->width() / 2.0) / old,
                       (verticalScrollBar()->value() + viewport()->height() / 2.0) / old);
  canvas_->SetZoom(zoom);
  horizontalScrollBar()->setValue(int(middle.x() * zoom - viewport()->width() / 2.0));
  verticalScrollBar()->setValue(int(middle.y() * zoom - viewport()->height() / 2.0));
  // One decimal place only below 10%, so 1/16 shows a fraction while 2 shows "200%".
  const QString percent = QString::number(zoom * 100, 'f', zoom * 100 < 10 ? 1 : 0) + QLatin1Char('%');
  zoomPane_->setText(fit ? QTr("适合 ") + percent : percent);  // English: "fit "
  PlacePlayer();
}

void PackageView::ZoomIn() {
  const double now = canvas_->zoom();
  // The 1.001 margin skips a step equal to the current zoom: at 1 the next is 1.5, a fitted 0.8
  // goes to 1, and at 32 nothing happens.
  for (double step : kZoomSteps)
    if (step > now * 1.001) return SetZoom(step, false);
}

void PackageView::ZoomOut() {
  const double now = canvas_->zoom();
  // Mirrors ZoomIn from the top; at 1/16 nothing happens.
  for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it)
    if (*it < now * 0.999) return SetZoom(*it, false);
}

void PackageView::ZoomActual() { SetZoom(1.0, false); }

void PackageView::ZoomFit() {
  const QImage& image = canvas_->image();
  // With no picture or the background only fit mode is remembered; PlacePicture fits the next
  // picture.
  if (image.isNull() || showingBackground_) {
    fit_ = true;
    return;
  }
  // The whole picture inside the view, without scroll bars.
  const QSize room = maximumViewportSize();
  // For example room 800x600 and a 1600x400 picture give min(0.5, 1.5) = 0.5, shown as "适合 50%".
  const double zoom = std::min(double(room.width()) / image.width(), double(room.height()) / image.height());
  SetZoom(std::clamp(zoom, kZoomSteps.front(), kZoomSteps.back()), true);
}

void PackageView::wheelEvent(QWheelEvent* event) {
  // One wheel event moves one zoom step whatever the size of its delta; a zero delta does nothing
  // but is still accepted.
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->angleDelta().y() > 0) ZoomIn();
    else if (event->angleDelta().y() < 0) ZoomOut();
    event->accept();
    return;
  }
  QScrollArea::wheelEvent(event);
}

void PackageView::SetBackdrop(PictureCanvas::Backdrop backdrop) {
  // The menu's checks follow, whether the change came from the menu or from stored settings.
  canvas_->SetBackdrop(backdrop);
  if (backdropGroup_)
    for (QAction* a : backdropGroup_->actions()) a->setChecked(a->data().toInt() == int(backdrop));
}

void PackageView::SetChannel(PictureCanvas::Channel channel) {
  canvas_->SetChannel(channel);
  if (channelGroup_)
    for (QAction* a : channelGroup_->actions()) a->setChecked(a->data().toInt() == int(channel));
}

void PackageView::RestoreViewSettings() {
  QSettings settings(QString::fromUtf8(kSettingsKey), QString::fromUtf8(kSettingsKey));
  const int backdrop = settings.value(QStringLiteral("View/Backdrop"), 0).toInt();
  const int channel = settings.value(QStringLiteral("View/Channel"), 0).toInt();
  // A stored value outside the enum's range is ignored and the current backdrop or channel stays.
  if (backdrop >= 0 && backdrop <= int(PictureCanvas::Backdrop::AlphaIgnored))
    SetBackdrop(PictureCanvas::Backdrop(backdrop));
  if (channel >= 0 && channel <= int(PictureCanvas::Channel::Alpha)) SetChannel(PictureCanvas::Channel(channel));
  // Only the flag is set; the next picture is fitted through PlacePicture.
  fit_ = settings.value(QStringLiteral("View/Fit"), false).toBool();
}

void PackageView::SaveViewSettings() const {
  QSettings settings(QString::fromUtf8(kSettingsKey), QString::fromUtf8(kSettingsKey));
  settings.setValue(QStringLiteral("View/Backdrop"), int(canvas_->backdrop()));
  settings.setValue(QStringLiteral("View/Channel"), int(canvas_->channel()));
  settings.setValue(QStringLiteral("View/Fit"), fit_);
}

void PackageView::ShowPixel(int x, int y) {
  const QImage& image = canvas_->image();
  // The pane is cleared off the picture, over the background, or past the right or bottom edge.
  if (x < 0 || showingBackground_ || image.isNull() || x >= image.width() || y >= image.height()) {
    pixelPane_->clear();
    return;
  }
  // The image is read as four bytes per pixel, shown in the order B, G, R, A.
  const uchar* p = image.constScanLine(y) + 4 * x;
  pixelPane_->setText(QStringLiteral("x %1 y %2  B %3 G %4 R %5 A %6")
                          .arg(x).arg(y).arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]));
}

void PackageView::ChooseFrame(int frame) {
  OpenState& o = session_.open;
  // Frames are numbered from 1; a frame out of range, the current one, or no frame shown is
  // ignored.
  if (!o.frameShown || frame < 1 || frame > o.frameCount || frame == o.currentFrame) return;
  const BatchCommands* batch = frame_.batchCommands();
  // A running batch job owns the current frame, so a click in the structure panel waits.
  if (batch && batch->Active()) return;
  o.currentFrame = frame;
  browser_.ShowFrame();
  frame_.UpdateCommandUI();
}

void PackageView::InstallMenus(QMenuBar* bar) {
  const QList<QAction*> menus = bar->actions();
  // Positions follow MainWindow::CreateMenus: File first, Browse second, Batch third.
  QMenu* fileMenu = menus.size() > 0 ? menus[0]->menu() : nullptr;
  QMenu* browseMenu = menus.size() > 1 ? menus[1]->menu() : nullptr;

  // Undo of the last import: Ctrl+Z and its neighbours move between blocks here.
  undoImport_ = new QAction(QTr("撤消导入(&U)"), this);  // English: "Undo import"
  undoImport_->setObjectName(QStringLiteral("undoImport"));
  undoImport_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace));
  undoImport_->setStatusTip(QTr("恢复最近一次导入前的帧内容"));  // English: "Put back the frame as it was before the last import"
  undoImport_->setEnabled(false);
  connect(undoImport_, &QAction::triggered, this, [this] {
    const BatchCommands* batch = frame_.batchCommands();
    if (batch && batch->Active()) return;
    browser_.UndoImport();
    frame_.UpdateCommandUI();
  });
  if (browseMenu) {
    browseMenu->addSeparator();
    browseMenu->addAction(undoImport_);
  }
  // contextActions_ already holds PreviousBlock, filled by BuildContextMenu in the constructor.
  contextMenu_->insertAction(contextActions_[Command::PreviousBlock], undoImport_);

  // The blocks whose edits wait for Save; choosing one shows it.
  if (fileMenu) {
    pendingMenu_ = new QMenu(QTr("待保存的修改"), fileMenu);  // English: "Edits to save"
    pendingMenu_->setObjectName(QStringLiteral("pendingMenu"));
    // Inserted before the File menu's second action; with fewer actions value(1) gives null and
    // the menu is appended.
    fileMenu->insertMenu(fileMenu->actions().value(1), pendingMenu_);
    RebuildPendingMenu({});
  }

  // English: "View", "Zoom in", "Zoom out", "Actual size", "Fit to window"
  QMenu* view = new QMenu(QTr("视图(&W)"), bar);
  view->setObjectName(QStringLiteral("viewMenu"));
  viewMenu_ = view;
  auto add = [this, view](const QString& text, QKeySequence key, void (PackageView::*slot)()) {
    QAction* a = view->addAction(text);
    a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  // Both Ctrl+= and Ctrl++ zoom in, since a plus may need Shift on some keyboards.
  add(QTr("放大"), QKeySequence(Qt::CTRL | Qt::Key_Equal), &PackageView::ZoomIn)
      ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
  add(QTr("缩小"), QKeySequence(Qt::CTRL | Qt::Key_Minus), &PackageView::ZoomOut);
  add(QTr("实际大小 1:1"), QKeySequence(Qt::CTRL | Qt::Key_1), &PackageView::ZoomActual);
  add(QTr("适合窗口"), QKeySequence(Qt::CTRL | Qt::Key_0), &PackageView::ZoomFit);
  view->addSeparator();
  backdropGroup_ = new QActionGroup(this);
  // English: "Checkerboard", "Black", "White", "Alpha ignored"
  const std::pair<const char*, PictureCanvas::Backdrop> backdrops[] = {
      {"棋盘格背景", PictureCanvas::Backdrop::Checkerboard}, {"黑色背景", PictureCanvas::Backdrop::Black},
      {"白色背景", PictureCanvas::Backdrop::White}, {"忽略透明度", PictureCanvas::Backdrop::AlphaIgnored}};
  for (const auto& [text, backdrop] : backdrops) {
    QAction* a = view->addAction(QTr(text));
    a->setCheckable(true);
    a->setData(int(backdrop));
    a->setChecked(backdrop == canvas_->backdrop());
    backdropGroup_->addAction(a);
    // Saved at once only for a persistent frame; otherwise the choice lasts for this run.
    connect(a, &QAction::triggered, this, [this, b = backdrop] {
      SetBackdrop(b);
      if (frame_.layoutPersistent()) SaveViewSettings();
    });
  }
  view->addSeparator();
  channelGroup_ = new QActionGroup(this);
  // English: "All channels (RGB)", "Red", "Green", "Blue", "Alpha"
  const std::pair<const char*, PictureCanvas::Channel> channels[] = {
      {"全部通道 RGB", PictureCanvas::Channel::Rgb}, {"红色通道 R", PictureCanvas::Channel::Red},
      {"绿色通道 G", PictureCanvas::Channel::Green}, {"蓝色通道 B", PictureCanvas::Channel::Blue},
      {"透明通道 A", PictureCanvas::Channel::Alpha}};
  for (const auto& [text, channel] : channels) {
    QAction* a = view->addAction(QTr(text));
    a->setCheckable(true);
    a->setData(int(channel));
    a->setChecked(channel == canvas_->channel());
    channelGroup_->addAction(a);
    connect(a, &QAction::triggered, this, [this, c = channel] {
      SetChannel(c);
      if (frame_.layoutPersistent()) SaveViewSettings();
    });
  }
  view->addSeparator();
  view->addAction(structure_->toggleViewAction());
  view->addSeparator();
  // The language menu reports through the browser's host; its choice takes effect at the next
  // start.
  view->addMenu(NewLanguageMenu(browser_.host(), view));
  // Before "批量(&B)": the picture's menu stands beside the browsing one.
  bar->insertMenu(menus.size() > 2 ? menus[2] : nullptr, view);
}

QString PackageView::PendingMark(int blocks) {
  // English: " — %1 blocks with edits to save"
  return blocks > 0 ? QTr(" — 待保存 %1 个数据块").arg(blocks) : QString();
}

void PackageView::RebuildPendingMenu(const std::vector<int>& blocks) {
  // An unchanged list is not rebuilt, so the timer-driven refresh does not recreate the menu every
  // 250 ms.
  if (!pendingMenu_ || blocks == pendingShown_) return;
  pendingShown_ = blocks;
  pendingMenu_->clear();
  if (blocks.empty()) {
    pendingMenu_->addAction(QTr("（没有）"))->setEnabled(false);  // English: "(none)"
    return;
  }
  // A long list is cut: the menu has to fit the screen.
  constexpr std::size_t kShown = 30;
  // At most 30 entries; for example 45 blocks give 30 items and a disabled "…… 共 45 个".
  for (std::size_t i = 0; i < blocks.size() && i < kShown; ++i) {
    const int block = blocks[i];
    // English: "Block %1"
    connect(pendingMenu_->addAction(QTr("数据块 %1").arg(block)), &QAction::triggered, this, [this, block] {
      OpenState& o = session_.open;
      const BatchCommands* batch = frame_.batchCommands();
      // Checked when chosen, since the menu may have been built while the file or the job was
      // different.
      if (!o.fileOpen || o.busy || (batch && batch->Active()) || block > o.blockCount) return;
      // The current block's edit goes to its temporary pack first; if that fails the current block
      // stays.
      if (!browser_.SaveCurrentTempPack()) return;
      o.currentBlock = block;
      browser_.LoadCurrentBlock();
      frame_.UpdateCommandUI();
    });
  }
  if (blocks.size() > kShown)
    pendingMenu_->addAction(QTr("…… 共 %1 个").arg(blocks.size()))->setEnabled(false);  // English: "… %1 in all"
}

void PackageView::RefreshPanels() {
  const BatchCommands* batch = frame_.batchCommands();
  // Skipped while a job or an open is in progress, so the panes are not rebuilt on every block.
  if ((batch && batch->Active()) || session_.open.busy) return;
  const std::vector<int> pending = PendingBlocks(browser_.model());
  // For example a title with 3 pending blocks becomes the title followed by " — 待保存 3 个数据块".
  const QString title = QString::fromStdString(browser_.display().title) + PendingMark(int(pending.size()));
  if (frame_.windowTitle() != title) frame_.setWindowTitle(title);
  RebuildPendingMenu(pending);
  // Once Save or Restore has dealt with the edits, nothing waits any more.
  if (pending.empty()) {
    // Found by the object name MainWindow::CreateStatusBar gave it.
    auto* idle = frame_.findChild<QLabel*>(QStringLiteral("idlePane"));
    const QString ready = QTr("就绪");
    if (idle && idle->text() != ready) idle->setText(ready);
  }
  if (undoImport_) undoImport_->setEnabled(browser_.CanUndoImport());
  const QString info = QString::fromStdString(FrameStatusLine(browser_.model()));
  if (infoPane_->text() != info) infoPane_->setText(info);
  // A hidden structure panel is left as it is.
  if (structure_->isVisible()) structure_->Refresh();
}

void PackageView::AnnounceWaitingEdits() {
  auto* pane = frame_.findChild<QLabel*>(QStringLiteral("idlePane"));
  if (!pane) return;
  // Counts the temporary packs already on disk when a file is opened.
  const std::size_t waiting = browser_.model().ExistingTempPacks().size();
  // English: "%1 blocks have edits from an earlier run waiting for Save (文件 → 待保存的修改)"
  pane->setText(waiting ? QTr("有 %1 个数据块的修改等待保存（文件 → 待保存的修改）").arg(waiting)
                        : QTr("就绪"));
}

bool PackageView::ConfirmRestore() {
  const int blocks = int(PendingBlocks(browser_.model()).size());
  if (blocks == 0) return true;
  return frame_.host().AskBeforeDestroying(RestoreQuestion(blocks).toStdString(), kProgramTitle);
}

bool PackageView::ConfirmClose() {
  const int blocks = int(PendingBlocks(browser_.model()).size());
  if (blocks == 0) return true;
  // An unattended run shows no box and keeps the edits for next time, so closing goes on.
  enum { SaveNow, Keep, Stay } answer = Keep;
  if (!frame_.host().unattended()) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProgramTitle), CloseQuestion(blocks),
                    QMessageBox::Save | QMessageBox::No | QMessageBox::Cancel, &frame_);
    box.button(QMessageBox::Save)->setText(QTr("立即保存"));   // English: "Save now"
    box.button(QMessageBox::No)->setText(QTr("下次再保存"));   // English: "Keep for next time"
    box.button(QMessageBox::Cancel)->setText(QTr("取消"));     // English: "Cancel"
    box.setDefaultButton(QMessageBox::Save);
    const int result = box.exec();
    answer = result == QMessageBox::Save ? SaveNow : result == QMessageBox::No ? Keep : Stay;
  }
  if (answer == Stay) return false;
  if (answer == SaveNow) {
    browser_.Save();
    // A save that failed keeps the packs; the window stays so the user sees why.
    return PendingBlocks(browser_.model()).empty();
  }
  return true;
}

bool PackageView::eventFilter(QObject* watched, QEvent* event) {
  // A click on the picture gives the view the focus, so keys then run the view's
  // own commands.
  if ((watched == canvas_ || watched == viewport()) && event->type() == QEvent::MouseButtonPress)
    setFocus(Qt::MouseFocusReason);
  return QScrollArea::eventFilter(watched, event);
}

void PackageView::BuildContextMenu() {
  contextMenu_ = new QMenu(QTr("浏览(&V)"), this);
  contextMenu_->setObjectName(QStringLiteral("viewContextMenu"));
  auto add = [this](Command command) {
    const CommandInfo& info = FindCommand(command);
    QString text = QTr(info.menuText);
    auto* action = contextMenu_->addAction(text);
    action->setObjectName(QStringLiteral("context") + QLatin1String(info.name));
    const QString prompt = QTr(info.prompt);
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    action->setIcon(CommandIcon(command));
    action->setIconVisibleInMenu(true);
    // The rule is checked with false as its second argument, as UpdateContextMenu enables it.
    connect(action, &QAction::triggered, this, [this, command] {
      // Rechecked at the moment it runs: the flags may have changed since the menu opened.
      if (browser_.IsEnabled(command, false)) OnCommand(command);
    });
    contextActions_[command] = action;
  };
  for (Command c : {Command::Import, Command::Export, Command::Save, Command::Restore}) add(c);
  contextMenu_->addSeparator();
  for (Command c : {Command::PreviousBlock, Command::NextBlock, Command::FirstBlock, Command::LastBlock,
                    Command::GoToBlock, Command::PreviousFrame, Command::NextFrame, Command::GoToFrame})
    add(c);
  contextMenu_->addSeparator();
  // ForcedImport exists only in this menu; MainWindow::CreateActions leaves it out.
  add(Command::ForcedImport);
  connect(contextMenu_, &QMenu::aboutToShow, this, &PackageView::UpdateContextMenu);
}

QAction* PackageView::contextAction(Command command) const {
  const auto it = contextActions_.find(command);
  return it == contextActions_.end() ? nullptr : it->second;
}

void PackageView::UpdateContextMenu() {
  for (auto& [id, action] : contextActions_) action->setEnabled(browser_.IsEnabled(id, false));
}

void PackageView::contextMenuEvent(QContextMenuEvent* event) {
  // The enabling is refreshed here and again on aboutToShow, before the menu pops up.
  UpdateContextMenu();
  contextMenu_->popup(event->globalPos());
  event->accept();
}

}  // namespace qv
