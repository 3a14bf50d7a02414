// Files dropped on the browser view: one picture (.bmp .png .tga .dds) or sound
// (.ogg .wav) file is imported into the current frame as Import would import it,
// with its checks and messages. Watches the view's viewport; the view itself knows nothing of it.
//
// Threads: user-interface thread only.
#pragma once

#include <QObject>
#include <QString>

class QAbstractScrollArea;
class QMimeData;

namespace qv {

class Browser;
class MainWindow;

class ViewDropTarget : public QObject {
  Q_OBJECT
 public:
  // Starts watching `view`'s viewport; lives as long as the view (its child).
  ViewDropTarget(Browser& browser, MainWindow& frame, QAbstractScrollArea& view);

  // The one local picture or sound file of those kinds a drag carries, or empty.
  static QString DroppedFile(const QMimeData* mime);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Browser& browser_;
  MainWindow& frame_;
};

}  // namespace qv
