/*
 * Lets a scroll-area view take one dropped picture or sound file and pass it to the browser's
 * import. The constructor installs the object as an event filter on the view's viewport.
 * Drag-enter and drag-move are accepted only when DroppedFile finds the file, Import is enabled
 * and no job is busy. A drop checks the file and the busy flag again, then imports and refreshes
 * the frame's command state.
 */
#include "shell/view_drop_target.h"
#include "shell/tool_paths.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "presenter/browser.h"
#include "shell/main_window.h"

namespace qv {

ViewDropTarget::ViewDropTarget(Browser& browser, MainWindow& frame, QAbstractScrollArea& view)
    : QObject(&view), browser_(browser), frame_(frame) {
  // Drag events reach the viewport, not the scroll area, so both accept drops and the viewport is
  // the one filtered.
  view.setAcceptDrops(true);
  view.viewport()->setAcceptDrops(true);
  view.viewport()->installEventFilter(this);
}

QString ViewDropTarget::DroppedFile(const QMimeData* mime) {
  // No URL, or two or more, gives empty: dropping several files offers nothing.
  if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().front();
  if (!url.isLocalFile()) return {};
  const QFileInfo info(url.toLocalFile());
  const QString suffix = info.suffix().toLower();
  static const QStringList kImported = {QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("tga"),
                                         QStringLiteral("dds"), QStringLiteral("ogg"), QStringLiteral("wav")};
  // The suffix is lower-cased first, so "A.PNG" passes; a folder or missing path fails isFile.
  if (!info.isFile() || !kImported.contains(suffix)) return {};
  return info.filePath();
}

bool ViewDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Offered only where Import is: a frame on screen, no save or job running.
      if (!DroppedFile(drag->mimeData()).isEmpty() && browser_.IsEnabled(Command::Import) &&
          !browser_.session().open.busy)
        drag->acceptProposedAction();
      else
        drag->ignore();
      // Returning true keeps the view from handling the drag itself.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString file = DroppedFile(drop->mimeData());
      if (file.isEmpty() || browser_.session().open.busy) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      browser_.ImportFile(ToolPathBytes(file));
      frame_.UpdateCommandUI();
      return true;
    }
    default: return QObject::eventFilter(watched, event);
  }
}

}  // namespace qv
