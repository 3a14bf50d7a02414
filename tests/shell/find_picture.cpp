// qv_find_picture SCREENSHOT PICTURE: exit 0 when the screenshot shows the middle
// half of the picture (its opaque part in the demo's textures) pixel for pixel at
// its own size somewhere, 1 when not, 2 when a file cannot be read. The Windows step
// of the test command checks a window drawn under Wine with it.
#include <QImage>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qv_find_picture SCREENSHOT PICTURE\n");
    return 2;
  }
  const QImage shot = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
  const QImage whole = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
  if (shot.isNull() || whole.isNull()) {
    std::fprintf(stderr, "qv_find_picture: cannot read %s\n", shot.isNull() ? argv[1] : argv[2]);
    return 2;
  }
  const int x0 = whole.width() / 4, y0 = whole.height() / 4;
  const QImage part = whole.copy(x0, y0, whole.width() / 2, whole.height() / 2);
  const int w = part.width(), h = part.height();
  // Candidates from the part's first row, then every row compared.
  const auto* first = reinterpret_cast<const QRgb*>(part.constScanLine(0));
  for (int y = 0; y + h <= shot.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
    for (int x = 0; x + w <= shot.width(); ++x) {
      if (row[x] != first[0] || !std::equal(first, first + w, row + x)) continue;
      bool all = true;
      for (int r = 1; r < h && all; ++r) {
        const auto* a = reinterpret_cast<const QRgb*>(part.constScanLine(r));
        const auto* b = reinterpret_cast<const QRgb*>(shot.constScanLine(y + r)) + x;
        all = std::equal(a, a + w, b);
      }
      if (all) {
        std::printf("found at %d,%d (picture at %d,%d, %dx%d)\n", x, y, x - x0, y - y0, whole.width(),
                    whole.height());
        return 0;
      }
    }
  }
  std::fprintf(stderr, "qv_find_picture: %s does not show %s\n", argv[1], argv[2]);
  return 1;
}
