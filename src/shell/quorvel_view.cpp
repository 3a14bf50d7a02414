/*
 * Shows the browser's output and routes its commands. Pictures are drawn unscaled on a canvas
 * sized to the picture inside the scroll area, and sounds go to a child player pinned over the
 * viewport's bottom-left corner. Every message goes through SendMessage, whether it is sent
 * directly, queued or comes from a context-menu command. SendMessage hands it to the tree, the
 * main frame or the browser, then refreshes the command UI. While the main frame's batch commands
 * are running, each picture request replaces the one kept before it and only the last is carried
 * out, by ShowPending.
 */
#include "shell/quorvel_view.h"

#include <QContextMenuEvent>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <utility>

#include "shell/artwork.h"
#include "shell/batch_commands.h"
#include "shell/left_view.h"
#include "shell/main_frame.h"
#include "shell/sound_player.h"

namespace qv {

PictureCanvas::PictureCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pictureCanvas"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void PictureCanvas::SetImage(QImage image) {
  image_ = std::move(image);
  update();
}

void PictureCanvas::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  // Drawn at the origin with no scaling; the view sizes the canvas to the image, so the picture
  // fills it and scrolling reveals the rest.
  painter.drawImage(QPoint(0, 0), image_);
}

CQuorvelView::CQuorvelView(Browser& browser, CMainFrame& frame, QWidget* parent)
    : QScrollArea(parent), session_(browser.session()), browser_(browser), frame_(frame) {
  setObjectName(QStringLiteral("quorvelView"));
  setFocusPolicy(Qt::StrongFocus);
  setWidgetResizable(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setBackgroundRole(QPalette::Base);
  canvas_ = new PictureCanvas;
  canvas_->resize(300, 300);
  setWidget(canvas_);
  // Filtering both the canvas and the viewport catches clicks on the picture and on the empty area
  // beside a small one.
  canvas_->installEventFilter(this);
  viewport()->installEventFilter(this);

  player_ = new SoundPlayer(this);
  BuildContextMenu();
}

void CQuorvelView::OnInitialUpdate() {
  canvas_->resize(300, 300);
  browser_.OnInitialUpdate();
}

void CQuorvelView::SendMessage(int message) {
  switch (message) {
    case kMsgTreeOpen: frame_.leftView()->OnOpen(); break;
    case kMsgTreeChangeFolder: frame_.leftView()->OnChangeFolder(); break;
    case kMsgEnableChangeFolder: frame_.EnableChangeFolder(); break;
    case kMsgBatchImport:
    case kMsgBatchExport:
    case kMsgBatchG1lToOgg:
    case kMsgBatchOggToG1l:
    case kMsgProgress: frame_.RunBatchMessage(message); break;
    default: browser_.HandleMessage(message); break;
  }
  // While a batch job runs, the main frame's timer brings the menus and the
  // toolbar up to date: an update after each of thousands of blocks lays the
  // toolbar out again whenever an enabling changes.
  const BatchCommands* batch = frame_.batchCommands();
  if (!batch || !batch->Active()) frame_.UpdateCommandUI();
}

void CQuorvelView::PostMessage(int message) {
  // Runs SendMessage later through the view's event queue on the view's own thread, so a message
  // posted from a worker is handled on the user-interface thread.
  QMetaObject::invokeMethod(this, [this, message] { SendMessage(message); }, Qt::QueuedConnection);
}

void CQuorvelView::OnCommand(Command command) {
  if (command == Command::ForcedImport) {
    // The portrait command has no relay message: it only ever comes from the view.
    browser_.Run(command);
    frame_.UpdateCommandUI();
    return;
  }
  // A command with no table entry, or with no relay message, does nothing here.
  const auto info = FindCommand(command);
  if (info && info->relayMessage != 0) SendMessage(info->relayMessage);
}

bool CQuorvelView::KeepRequest() const {
  const BatchCommands* batch = frame_.batchCommands();
  return batch && batch->Running();
}

void CQuorvelView::ShowPending() {
  // The kept request is cleared before it is carried out, so each one is placed at most once; a
  // Picture request also empties the kept image.
  const Request request = std::exchange(pending_, Request::None);
  switch (request) {
    case Request::Picture: PlacePicture(std::exchange(pendingImage_, QImage())); break;
    case Request::Background: PlaceBackground(); break;
    case Request::Nothing: PlaceNothing(); break;
    case Request::None: break;
  }
}

QImage CQuorvelView::TakeKeptPicture() {
  // Only a kept Picture request is given up here; a kept Background or Nothing request stays for
  // ShowPending.
  if (pending_ != Request::Picture) return QImage();
  pending_ = Request::None;
  return std::exchange(pendingImage_, QImage());
}

void CQuorvelView::ShowPicture(QImage image) {
  // A later request overwrites the earlier kept one, so only the last one before ShowPending is
  // shown.
  if (KeepRequest()) {
    pending_ = Request::Picture;
    pendingImage_ = std::move(image);
    return;
  }
  PlacePicture(std::move(image));
}

void CQuorvelView::PlacePicture(QImage image) {
  showingBackground_ = false;
  // Resizing the canvas to the picture sets the scroll range: a 1024×768 picture in an 800×600
  // viewport gets scroll bars, while a smaller one needs none.
  canvas_->resize(image.size());
  canvas_->SetImage(std::move(image));
  PlacePlayer();
}

void CQuorvelView::ShowBackground() {
  if (KeepRequest()) {
    pending_ = Request::Background;
    // The image of an earlier kept Picture request is dropped so that it cannot be shown later.
    pendingImage_ = QImage();
    return;
  }
  PlaceBackground();
}

void CQuorvelView::PlaceBackground() {
  showingBackground_ = true;
  canvas_->resize(BackgroundPicture().size());
  canvas_->SetImage(BackgroundPicture());
  PlacePlayer();
}

void CQuorvelView::ShowNothing() {
  if (KeepRequest()) {
    pending_ = Request::Nothing;
    pendingImage_ = QImage();
    return;
  }
  PlaceNothing();
}

void CQuorvelView::PlaceNothing() {
  showingBackground_ = false;
  canvas_->SetImage(QImage());
}

void CQuorvelView::PlaySound(const QString& wavPath) {
  player_->Play(wavPath);
  PlacePlayer();
}

void CQuorvelView::StopSound() { player_->Stop(); }

void CQuorvelView::PlacePlayer() {
  // There is nothing to place while the player is hidden, which it is until a sound is played and
  // again after Stop.
  if (!player_->isVisible()) return;
  player_->adjustSize();
  const QRect area = viewport()->geometry();
  // Example: a viewport with top 0 and height 600 has bottom 599, so a 30-pixel-high player goes
  // to (left + 6, 564).
  player_->move(area.left() + 6, area.bottom() - player_->height() - 5);
  player_->raise();
}

void CQuorvelView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  PlacePlayer();
}

bool CQuorvelView::eventFilter(QObject* watched, QEvent* event) {
  // A click on the picture gives the view the focus, so keys then run the view's
  // own commands.
  if ((watched == canvas_ || watched == viewport()) && event->type() == QEvent::MouseButtonPress)
    setFocus(Qt::MouseFocusReason);
  // The event is passed on, not consumed, so the press still reaches the canvas or the scroll
  // area.
  return QScrollArea::eventFilter(watched, event);
}

void CQuorvelView::BuildContextMenu() {
  contextMenu_ = new QMenu(QStringLiteral("浏览(&V)"), this);
  contextMenu_->setObjectName(QStringLiteral("viewContextMenu"));
  auto add = [this](Command command) {
    const auto info = FindCommand(command);
    QString text = QString::fromUtf8(info->menuText.data(), qsizetype(info->menuText.size()));
    auto* action = contextMenu_->addAction(text);
    const QString prompt = QString::fromUtf8(info->prompt.data(), qsizetype(info->prompt.size()));
    // Only the prompt's first line becomes the status tip.
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    action->setIcon(CommandIcon(command));
    action->setIconVisibleInMenu(true);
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
  add(Command::ForcedImport);
  connect(contextMenu_, &QMenu::aboutToShow, this, &CQuorvelView::UpdateContextMenu);
}

QAction* CQuorvelView::contextAction(Command command) const {
  const auto it = contextActions_.find(command);
  return it == contextActions_.end() ? nullptr : it->second;
}

void CQuorvelView::UpdateContextMenu() {
  for (auto& [id, action] : contextActions_) action->setEnabled(browser_.IsEnabled(id, false));
}

void CQuorvelView::contextMenuEvent(QContextMenuEvent* event) {
  UpdateContextMenu();
  contextMenu_->popup(event->globalPos());
  event->accept();
}

}  // namespace qv
