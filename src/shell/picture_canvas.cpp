/*
 * Draws a picture of blue, green, red and alpha bytes, scaled by a zoom factor, and reports which
 * picture pixel lies under the pointer. Alpha is shown over a chosen backdrop, or one channel is
 * shown as grey. Each setter stores its state and drops the cached drawable image when its inputs
 * change. SetImage and SetZoom also resize the widget to the zoomed size, and every setter
 * schedules a repaint. paintEvent fills the backdrop and then draws Rendered(), which rebuilds
 * that cache only when it is null.
 */
#include "shell/picture_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <utility>

namespace qv {
namespace {

constexpr int kCheckerSquare = 8;
const QColor kCheckerLight(204, 204, 204);
const QColor kCheckerDark(153, 153, 153);

// A 16 by 16 tile: light everywhere, dark in the top-right and bottom-left 8 by 8 squares.
// Repeated by the brush, the squares alternate every 8 widget pixels.
QBrush CheckerBrush() {
  QImage tile(2 * kCheckerSquare, 2 * kCheckerSquare, QImage::Format_RGB32);
  tile.fill(kCheckerLight);
  QPainter p(&tile);
  p.fillRect(kCheckerSquare, 0, kCheckerSquare, kCheckerSquare, kCheckerDark);
  p.fillRect(0, kCheckerSquare, kCheckerSquare, kCheckerSquare, kCheckerDark);
  return QBrush(tile);
}

}  // namespace

PictureCanvas::PictureCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pictureCanvas"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(true);
}

void PictureCanvas::SetImage(QImage image, bool opaque) {
  image_ = std::move(image);
  opaque_ = opaque;
  rendered_ = QImage();
  // A real picture clears an earlier note; a null one keeps it, so paintEvent can still show it.
  if (!image_.isNull()) note_.clear();
  Resize();
  update();
}

void PictureCanvas::SetNote(const QString& note) {
  note_ = note;
  update();
}

void PictureCanvas::SetZoom(double zoom) {
  zoom_ = zoom;
  Resize();
  update();
}

void PictureCanvas::SetBackdrop(Backdrop backdrop) {
  backdrop_ = backdrop;
  rendered_ = QImage();
  update();
}

void PictureCanvas::SetChannel(Channel channel) {
  channel_ = channel;
  rendered_ = QImage();
  update();
}

void PictureCanvas::Resize() {
  if (image_.isNull()) return;
  // For example, 300 by 200 at zoom 0.5 gives 150 by 100. At zoom 0.001 the width rounds to 0 and
  // is raised to 1, so the widget never collapses.
  resize(std::max(1, int(std::lround(image_.width() * zoom_))), std::max(1, int(std::lround(image_.height() * zoom_))));
}

const QImage& PictureCanvas::Rendered() {
  if (!rendered_.isNull()) return rendered_;
  // With alpha not shown, the picture is drawn as Format_RGB32, so its alpha bytes have no effect;
  // a picture already in that format is reused without conversion.
  if (opaque_ || (channel_ == Channel::Rgb && backdrop_ == Backdrop::AlphaIgnored)) {
    rendered_ = image_.format() == QImage::Format_RGB32 ? image_ : image_.convertToFormat(QImage::Format_RGB32);
    return rendered_;
  }
  if (channel_ == Channel::Rgb) {
    // The same bytes read with their alpha; the picture's buffer is shared, not copied.
    rendered_ = QImage(image_.constBits(), image_.width(), image_.height(), image_.bytesPerLine(),
                       QImage::Format_ARGB32);
    return rendered_;
  }
  // One channel as grey: byte 0 blue, 1 green, 2 red, 3 alpha.
  const int byte = channel_ == Channel::Blue ? 0 : channel_ == Channel::Green ? 1 : channel_ == Channel::Red ? 2 : 3;
  QImage grey(image_.size(), QImage::Format_RGB32);
  for (int y = 0; y < image_.height(); ++y) {
    const uchar* in = image_.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < image_.width(); ++x) {
      // Reads raw bytes four per pixel, as both accepted formats store them. Pixel bytes 10, 20,
      // 30, 255 under Red give v = 30 and the grey 30, 30, 30.
      const int v = in[4 * x + byte];
      out[x] = qRgb(v, v, v);
    }
  }
  rendered_ = std::move(grey);
  return rendered_;
}

void PictureCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (image_.isNull()) {
    if (!note_.isEmpty()) {
      painter.setPen(palette().color(QPalette::PlaceholderText));
      painter.drawText(rect(), Qt::AlignCenter, note_);
    }
    return;
  }
  const QRect target = rect();
  // Only the full-colour view of a picture with alpha lets the backdrop show through. Grey
  // channels and the AlphaIgnored case draw opaque Format_RGB32 over the whole widget, so nothing
  // needs filling first.
  const bool seeThrough = !opaque_ && channel_ == Channel::Rgb;
  if (seeThrough) {
    if (backdrop_ == Backdrop::Checkerboard)
      painter.fillRect(event->rect() & target, CheckerBrush());
    else if (backdrop_ == Backdrop::Black)
      painter.fillRect(event->rect() & target, Qt::black);
    else if (backdrop_ == Backdrop::White)
      painter.fillRect(event->rect() & target, Qt::white);
  }
  // Enlarged pictures show their pixels as squares; reduced ones are smoothed.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
  // At zoom 1 the picture is drawn unscaled from the origin; otherwise it is stretched into the
  // zoomed rectangle.
  if (zoom_ == 1.0)
    painter.drawImage(QPoint(0, 0), Rendered());
  else
    painter.drawImage(QRectF(0, 0, image_.width() * zoom_, image_.height() * zoom_), Rendered());
}

bool PictureCanvas::PixelAt(QPoint point, QPoint* pixel) const {
  if (image_.isNull() || zoom_ <= 0) return false;
  // floor keeps points left of or above the widget negative. With zoom 4, x = -1 gives -0.25, then
  // -1, which is rejected; truncation would give pixel 0. Point (9, 3) at zoom 4 gives pixel (2,
  // 0).
  const int x = int(std::floor(point.x() / zoom_)), y = int(std::floor(point.y() / zoom_));
  if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return false;
  *pixel = QPoint(x, y);
  return true;
}

void PictureCanvas::mouseMoveEvent(QMouseEvent* event) {
  QPoint pixel;
  // Points past the last pixel, such as where the rounded widget size exceeds the picture, report
  // (-1, -1) like leaving.
  if (PixelAt(event->position().toPoint(), &pixel))
    emit PixelHovered(pixel.x(), pixel.y());
  else
    emit PixelHovered(-1, -1);
  QWidget::mouseMoveEvent(event);
}

void PictureCanvas::leaveEvent(QEvent* event) {
  // Tells listeners the pointer is off the picture even if no move event arrives outside it.
  emit PixelHovered(-1, -1);
  QWidget::leaveEvent(event);
}

}  // namespace qv
