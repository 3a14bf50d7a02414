// The browser view: a scroll area that paints the picture on screen at its top
// left, unscaled, or the background while no file is open; the sound player; the
// context menu; and the one dispatch through which every command reaches the
// browser, the tree or the batch menu.
#pragma once

#include <QImage>
#include <QMenu>
#include <QActionGroup>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QWidget>
#include <map>
#include <vector>

#include "presenter/browser.h"
#include "shell/picture_canvas.h"

namespace qv {

class MainWindow;
class SoundPlayer;
class StructurePanel;

class PackageView : public QScrollArea {
  Q_OBJECT
 public:
  PackageView(Browser& browser, MainWindow& frame, QWidget* parent = nullptr);

  // Start-up, once the main window is built: the browser's own start-up.
  void OnInitialUpdate();

  // Runs `command` (menus, keys, toolbar, context menu) by the pane that owns it:
  // Open and Change game folder in the tree, the batch commands in the main
  // window's batch handler, Restore after its question, the others in the browser
  // (which checks the looser rule of the tree pane). Exit and About are the main
  // window's. User-interface thread only.
  void OnCommand(Command command);

  // The browser's open of the selected file, then the status pane says how many
  // blocks wait for Save.
  void OpenSelectedFile();
  // The browser's LoadCurrentBlock, ShowFrame and ResetView, with the menus and
  // the toolbar brought up to date afterwards (unless a batch job runs).
  void LoadCurrentBlock();
  void ShowFrame();
  void ResetView();

  // What the Host asks of the view. While a batch job runs the window is painted
  // a few times a second only: the last of these is kept and carried out by
  // ShowPending, not once per block.
  void ShowPicture(QImage image);
  void ShowBackground();
  void ShowNothing();
  // Carries out the picture request kept during a batch job, if any.
  void ShowPending();
  // The picture of a kept request, taken out of it to be filled again (a null
  // image when none is kept).
  QImage TakeKeptPicture();
  void PlaySound(const QString& wavPath);
  void StopSound();

  PictureCanvas* canvas() const { return canvas_; }
  SoundPlayer* player() const { return player_; }
  // The view's context menu (popup "浏览(&V)"); its items are enabled by the view's
  // rules each time it opens.
  QMenu* contextMenu() const { return contextMenu_; }
  QAction* contextAction(Command command) const;
  // True while the view shows the background picture.
  bool showingBackground() const { return showingBackground_; }

  // ---- Looking at the picture. Zoom steps run from 1/16 to 32; fit to window
  // follows the window while it is on and is left by any other zoom.
  void ZoomIn();
  void ZoomOut();
  void ZoomActual();
  void ZoomFit();
  bool fitting() const { return fit_; }
  void SetBackdrop(PictureCanvas::Backdrop backdrop);
  void SetChannel(PictureCanvas::Channel channel);
  // Backdrop, channel and fit kept per user in Qt's settings store "Quorvel".
  void RestoreViewSettings();
  void SaveViewSettings() const;

  // The menu "视图(&W)", the undo item and the pending-edit list of "文件(&F)",
  // and the status panes; the main frame calls it once its menus stand.
  void InstallMenus(QMenuBar* bar);
  QAction* undoImportAction() const { return undoImport_; }
  QMenu* pendingMenu() const { return pendingMenu_; }
  // "视图(&W)"; its last items show and hide the docks.
  QMenu* viewMenu() const { return viewMenu_; }
  StructurePanel* structurePanel() const { return structure_; }
  QLabel* infoPane() const { return infoPane_; }
  QLabel* pixelPane() const { return pixelPane_; }
  QLabel* zoomPane() const { return zoomPane_; }

  // Title mark, pending list, status line and structure panel brought up to date
  // with the model. Skipped while a batch worker holds the tree.
  void RefreshPanels();
  // The text appended to the title while edits wait for Save ("" without).
  static QString PendingMark(int blocks);

  // Restore's question naming how many blocks it drops; true to go on.
  bool ConfirmRestore();
  // Closing with edits that wait: save now, keep them for the next run, or stay.
  // True when the window may close.
  bool ConfirmClose();
  // After an open: the first status pane says how many blocks wait for Save.
  void AnnounceWaitingEdits();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildContextMenu();
  void UpdateContextMenu();
  void PlacePlayer();
  // True when a picture request is to be kept for ShowPending.
  bool KeepRequest() const;
  void PlacePicture(QImage image);
  void PlaceBackground();
  void PlaceNothing();
  void SetZoom(double zoom, bool fit);
  void ShowPixel(int x, int y);
  void ChooseFrame(int frame);
  void RebuildPendingMenu(const std::vector<int>& blocks);
  // Menus and toolbar brought up to date after a command. While a batch job runs
  // the main frame's timer does it: an update after each of thousands of blocks
  // lays the toolbar out again whenever an enabling changes.
  void CommandDone();

  Session& session_;
  Browser& browser_;
  MainWindow& frame_;
  PictureCanvas* canvas_;
  SoundPlayer* player_;
  QMenu* contextMenu_;
  std::map<Command, QAction*> contextActions_;
  bool showingBackground_ = false;
  enum class Request { None, Picture, Background, Nothing };
  Request pending_ = Request::None;
  QImage pendingImage_;

  bool fit_ = false;
  QAction* undoImport_ = nullptr;
  QMenu* pendingMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QActionGroup* backdropGroup_ = nullptr;
  QActionGroup* channelGroup_ = nullptr;
  StructurePanel* structure_ = nullptr;
  QLabel* infoPane_ = nullptr;
  QLabel* pixelPane_ = nullptr;
  QLabel* zoomPane_ = nullptr;
  std::vector<int> pendingShown_{-1};
};

}  // namespace qv
