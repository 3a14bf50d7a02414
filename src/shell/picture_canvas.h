// The picture the view scrolls over: drawn at a zoom (nearest neighbour when
// enlarged, smooth when reduced), its alpha over a checkerboard, black or white,
// or ignored, and one channel or all of them. The widget is exactly the size of
// the zoomed picture.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace qv {

class PictureCanvas : public QWidget {
  Q_OBJECT
 public:
  enum class Backdrop { Checkerboard, Black, White, AlphaIgnored };
  enum class Channel { Rgb, Red, Green, Blue, Alpha };

  explicit PictureCanvas(QWidget* parent = nullptr);

  // `image` holds the picture's blue, green, red and alpha bytes (Format_RGB32 or
  // Format_ARGB32); `opaque` pictures (the background and sound artwork) are drawn
  // as they are. A null image paints nothing, or `note` in the middle.
  void SetImage(QImage image, bool opaque = false);
  void SetNote(const QString& note);
  // The picture as given (its alpha bytes kept; Format_RGB32 shows them as opaque).
  const QImage& image() const { return image_; }
  const QString& note() const { return note_; }

  void SetZoom(double zoom);
  double zoom() const { return zoom_; }
  void SetBackdrop(Backdrop backdrop);
  Backdrop backdrop() const { return backdrop_; }
  void SetChannel(Channel channel);
  Channel channel() const { return channel_; }

  // The picture's pixel under a point of the widget; false outside the picture.
  bool PixelAt(QPoint point, QPoint* pixel) const;

 signals:
  // The pointer moved over pixel (x, y) of the picture; x < 0 when it left it.
  void PixelHovered(int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const QImage& Rendered();
  void Resize();

  QImage image_;
  QImage rendered_;  // image_ as drawn for the backdrop and channel; null: to be made
  bool opaque_ = false;
  QString note_;
  double zoom_ = 1.0;
  Backdrop backdrop_ = Backdrop::Checkerboard;
  Channel channel_ = Channel::Rgb;
};

}  // namespace qv
