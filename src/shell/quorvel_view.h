// The browser view: a scroll area that paints the picture on screen at its top
// left, unscaled, or the background while no file is open; the sound player; the
// context menu; and the one dispatch of private messages through which every
// command reaches the browser, the tree or the main frame.
#pragma once

#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QWidget>
#include <map>

#include "browser/browser.h"

namespace qv {

class CMainFrame;
class SoundPlayer;

// The widget the view scrolls over: exactly the size of what it shows.
class PictureCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit PictureCanvas(QWidget* parent = nullptr);
  void SetImage(QImage image);  // a null image paints nothing
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class CQuorvelView : public QScrollArea {
  Q_OBJECT
 public:
  CQuorvelView(Browser& browser, CMainFrame& frame, QWidget* parent = nullptr);

  // Start-up, once the main window is built: the browser's own start-up.
  void OnInitialUpdate();

  // Handles private message `message` (6144 + n) as the window it is meant for:
  // 6145 and 6146 run the tree's game-folder commands, 6147 goes to the main
  // frame, the batch messages to the main frame's batch handler, everything else
  // to the browser. Returns when it was handled. User-interface thread only.
  void SendMessage(int message);
  // Queues `message` for the user-interface thread; callable from any thread.
  void PostMessage(int message);

  // A command given to the view itself (the view has the focus, or its context
  // menu): turned into its message and handled by SendMessage.
  void OnCommand(Command command);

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

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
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

  Session& session_;
  Browser& browser_;
  CMainFrame& frame_;
  PictureCanvas* canvas_;
  SoundPlayer* player_;
  QMenu* contextMenu_;
  std::map<Command, QAction*> contextActions_;
  bool showingBackground_ = false;
  enum class Request { None, Picture, Background, Nothing };
  Request pending_ = Request::None;
  QImage pendingImage_;
};

}  // namespace qv
