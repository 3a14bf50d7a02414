/*
 * Draws all of the program's artwork in code with QPainter. Toolbar icons are built from small
 * shape helpers that DrawnIcon paints on a 16-unit grid, scaled to each pixmap size. The program
 * icon and the About picture put Landscape inside a margin. The background layers a gradient, a
 * faint checker grid, a glow, Landscape and the welcome card texts. Those texts come from
 * WelcomeCardLines, where FittedFont shrinks each font until its text fits the card.
 * BackgroundPicture draws the background once and keeps it in a function-local static.
 */
#include "shell/artwork.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "presenter/host.h"
#include "shell/translator.h"

namespace qv {
namespace {

const QColor kBlockBlue(0x2F, 0x6F, 0xB3);
const QColor kFrameGreen(0x2E, 0x8B, 0x46);
const QColor kImportGreen(0x2E, 0x9B, 0x4E);
const QColor kExportOrange(0xD9, 0x7A, 0x12);
const QColor kOutline(0x3C, 0x3C, 0x3C);

// Icons are drawn on a 16 × 16 grid and rendered at every size a toolbar may ask for.
QIcon DrawnIcon(const std::function<void(QPainter&)>& draw) {
  QIcon icon;
  // Each size is painted anew rather than scaled from one pixmap, so the antialiased strokes stay
  // sharp at every size.
  for (int size : {16, 20, 24, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit grid onto the pixmap: at 24 pixels the factor is 1.5, so the grid point (8,
    // 8) lands on (12, 12).
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Draws an open arrowhead spanning x to x + 4.5 across and 3 to 13 down, with its point at
// mid-height 8. With left set the point is at x; otherwise it is at x + 4.5.
void Chevron(QPainter& p, double x, const QColor& colour, bool left) {
  QPainterPath path;
  if (left) {
    path.moveTo(x + 4.5, 3);
    path.lineTo(x, 8);
    path.lineTo(x + 4.5, 13);
  } else {
    path.moveTo(x, 3);
    path.lineTo(x + 4.5, 8);
    path.lineTo(x, 13);
  }
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// A vertical stroke with the chevrons' pen and height, used as the end stop in the first-block and
// last-block icons.
void Bar(QPainter& p, double x, const QColor& colour) {
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x, 3), QPointF(x, 13));
}

void Triangle(QPainter& p, const QColor& colour, bool left) {
  QPolygonF shape;
  if (left)
    shape << QPointF(11.5, 2.5) << QPointF(3.5, 8) << QPointF(11.5, 13.5);
  else
    shape << QPointF(4.5, 2.5) << QPointF(12.5, 8) << QPointF(4.5, 13.5);
  // The outline is a darker shade of the fill, so the triangle keeps an edge against a background
  // of similar colour.
  p.setPen(QPen(colour.darker(130), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  p.drawPolygon(shape);
}

void Tray(QPainter& p) {
  p.setPen(QPen(kOutline, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xE6, 0xE6, 0xE6));
  QPainterPath tray;
  // The path is left open at the top, so only the sides and bottom are stroked, while the brush
  // still fills the box.
  tray.moveTo(1.5, 10);
  tray.lineTo(1.5, 14.5);
  tray.lineTo(14.5, 14.5);
  tray.lineTo(14.5, 10);
  p.drawPath(tray);
}

void Arrow(QPainter& p, const QColor& colour, bool down) {
  QPolygonF shape;
  // Seven points form a block arrow: a shaft from x 6.5 to 9.5 and a head from 3.5 to 12.5.
  // Pointing down, the tip reaches y 11.5 inside the tray; pointing up, it reaches y 1.
  if (down)
    shape << QPointF(6.5, 1) << QPointF(9.5, 1) << QPointF(9.5, 6.5) << QPointF(12.5, 6.5) << QPointF(8, 11.5)
          << QPointF(3.5, 6.5) << QPointF(6.5, 6.5);
  else
    shape << QPointF(6.5, 11.5) << QPointF(9.5, 11.5) << QPointF(9.5, 6) << QPointF(12.5, 6) << QPointF(8, 1)
          << QPointF(3.5, 6) << QPointF(6.5, 6);
  p.setPen(QPen(colour.darker(140), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  p.drawPolygon(shape);
}

void Folder(QPainter& p) {
  p.setPen(QPen(QColor(0x9A, 0x6B, 0x12), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xF2, 0xC1, 0x4E));
  QPainterPath back;
  back.moveTo(1.5, 3.5);
  back.lineTo(6, 3.5);
  back.lineTo(7.5, 5);
  back.lineTo(14.5, 5);
  back.lineTo(14.5, 13.5);
  back.lineTo(1.5, 13.5);
  back.closeSubpath();
  p.drawPath(back);
  // The lighter front flap is drawn after the back and skewed right over its lower part, which
  // gives the open-folder look.
  p.setBrush(QColor(0xFA, 0xD8, 0x7A));
  QPainterPath front;
  front.moveTo(1.5, 13.5);
  front.lineTo(3.5, 7.5);
  front.lineTo(15.5, 7.5);
  front.lineTo(14.5, 13.5);
  front.closeSubpath();
  p.drawPath(front);
}

void Floppy(QPainter& p) {
  p.setPen(QPen(QColor(0x1C, 0x3F, 0x6E), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kBlockBlue);
  QPainterPath body;
  body.moveTo(1.5, 1.5);
  body.lineTo(12.5, 1.5);
  body.lineTo(14.5, 3.5);
  body.lineTo(14.5, 14.5);
  body.lineTo(1.5, 14.5);
  body.closeSubpath();
  p.drawPath(body);
  // Each later rectangle paints over the body in turn: first the light shutter, then the dark slot
  // inside it, then the label below.
  p.setBrush(QColor(0xF4, 0xF4, 0xF4));
  p.drawRect(QRectF(4, 1.5, 7.5, 4.5));
  p.setBrush(QColor(0x1C, 0x3F, 0x6E));
  p.drawRect(QRectF(8.5, 2.5, 1.8, 2.5));
  p.setBrush(QColor(0xF4, 0xF4, 0xF4));
  p.drawRect(QRectF(3.5, 8.5, 9, 6));
}

void UndoArrow(QPainter& p) {
  const QColor colour(0xC0, 0x39, 0x2B);
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  arc.moveTo(4, 6.5);
  // Two cubic curves make a hook from (4, 6.5) round to (6.5, 13.5). The head is drawn afterwards
  // with a thin pen, so it covers the start of the curve.
  arc.cubicTo(6, 3.5, 12.5, 3.5, 13, 8.5);
  arc.cubicTo(13.3, 12, 10, 14, 6.5, 13.5);
  p.drawPath(arc);
  QPolygonF head;
  head << QPointF(1.5, 2.5) << QPointF(7.5, 7.5) << QPointF(1.5, 9.5);
  p.setPen(QPen(colour, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  p.drawPolygon(head);
}

// A small landscape in a frame: what the tool is about, pictures of a game.
void Landscape(QPainter& p, const QRectF& r) {
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor(0x4F, 0x9B, 0xE8));
  sky.setColorAt(1, QColor(0xB8, 0xDC, 0xFA));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  // The corner radius is 12% of the width, so the frame keeps its shape at any size. The same
  // radius is used for the clip and the border.
  p.drawRoundedRect(r, r.width() * 0.12, r.width() * 0.12);
  // The clip limits only the sun and hills. It is removed by restore before the border is stroked,
  // so the border's outer half is not cut off.
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(r, r.width() * 0.12, r.width() * 0.12);
  p.setClipPath(clip);
  p.setBrush(QColor(0xFF, 0xD2, 0x4A));
  p.drawEllipse(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.28), r.width() * 0.11,
                r.width() * 0.11);
  QPolygonF far;
  far << QPointF(r.left(), r.bottom()) << QPointF(r.left() + r.width() * 0.30, r.top() + r.height() * 0.42)
      << QPointF(r.left() + r.width() * 0.55, r.top() + r.height() * 0.70) << QPointF(r.right(), r.bottom());
  p.setBrush(QColor(0x3C, 0x7D, 0x4E));
  p.drawPolygon(far);
  QPolygonF near;
  near << QPointF(r.left() + r.width() * 0.25, r.bottom())
       << QPointF(r.left() + r.width() * 0.62, r.top() + r.height() * 0.50)
       << QPointF(r.right(), r.top() + r.height() * 0.78) << QPointF(r.right(), r.bottom());
  p.setBrush(QColor(0x2A, 0x5E, 0x3A));
  p.drawPolygon(near);
  p.restore();
  // The border's width is 5% of the frame's width, so it scales with the icon size.
  p.setPen(QPen(QColor(0x1C, 0x3F, 0x6E), r.width() * 0.05));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, r.width() * 0.12, r.width() * 0.12);
}

QPixmap ProgramPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A 6% margin on every side keeps the border inside the pixmap, since half its stroke lies
  // outside the rectangle. At 72 pixels the margin is 4.32 and the frame is 63.36 wide, so the pen
  // is about 3.17 wide and overhangs by about 1.58.
  const double m = size * 0.06;
  Landscape(p, QRectF(m, m, size - 2 * m, size - 2 * m));
  return pixmap;
}

// The pixel size, at most `size`, at which every text of `texts` is at most
// `width` wide in `font`.
QFont FittedFont(QFont font, int size, const QStringList& texts, double width) {
  // Steps down one pixel at a time while the size is above 8. Size 8 is never measured, so a text
  // still too wide at 9 comes back at 8 anyway. Example: start 22, width 720, text 760 wide at 22
  // — sizes 21, 20 and so on are tried until the widest text is at most 720.
  for (; size > 8; --size) {
    font.setPixelSize(size);
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    if (widest <= width) break;
  }
  font.setPixelSize(size);
  return font;
}

QImage DrawBackground() {
  // The format has no alpha. The gradient fill that follows covers every pixel, so the
  // uninitialised image data never shows.
  QImage image(int(kBackgroundWidth), int(kBackgroundHeight), QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient shade(0, 0, 0, image.height());
  shade.setColorAt(0, QColor(0x24, 0x33, 0x47));
  shade.setColorAt(1, QColor(0x12, 0x19, 0x24));
  p.fillRect(image.rect(), shade);

  // The grid of a picture editor's transparent canvas, faint.
  p.setPen(Qt::NoPen);
  // Draws a checkerboard of 20-pixel squares. Each row starts at 0 or 20 in turn and steps by 40,
  // so row 0 fills x 0, 40, 80 and so on, while row 20 fills x 20, 60, 100 and so on. Alpha 8
  // keeps it faint.
  for (int y = 0; y < image.height(); y += 20)
    for (int x = (y / 20) % 2 * 20; x < image.width(); x += 40) p.fillRect(x, y, 20, 20, QColor(255, 255, 255, 8));

  // The glow fades from alpha 70 at the centre to nothing at radius 260.
  QRadialGradient glow(QPointF(400, 215), 260);
  glow.setColorAt(0, QColor(0x4F, 0x9B, 0xE8, 70));
  glow.setColorAt(1, QColor(0x4F, 0x9B, 0xE8, 0));
  p.fillRect(image.rect(), glow);

  // The framed picture spans y 100 to 220, just above the title box, which starts at 240.
  Landscape(p, QRectF(340, 100, 120, 120));

  const QColor colours[] = {QColor(0xF2, 0xF5, 0xF9), QColor(0xB8, 0xDC, 0xFA), QColor(0xC8, 0xD0, 0xDA)};
  const std::vector<WelcomeLine> lines = WelcomeCardLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    p.setFont(lines[i].font);
    // Index 0, the title, and index 1, the subtitle, get their own colours. Every step line from
    // index 2 on shares the third colour.
    p.setPen(colours[std::min<std::size_t>(i, 2)]);
    p.drawText(lines[i].box, int(lines[i].alignment), lines[i].text);
  }
  p.setPen(QColor(255, 255, 255, 40));
  // The divider sits at y 362, between the subtitle box, which ends at 339, and the first step,
  // which starts at 385.
  p.drawLine(QPointF(250, 362), QPointF(550, 362));
  return image;
}

}  // namespace

// Returns the lines in a fixed order: title, subtitle, then the four steps. DrawBackground picks
// each line's colour by this position.
std::vector<WelcomeLine> WelcomeCardLines() {
  constexpr double kWidth = kBackgroundWidth;
  constexpr double kMargin = 40;  // the card's text keeps clear of the edges
  QFont base = QGuiApplication::font();
  std::vector<WelcomeLine> lines;
  QFont title = base;
  title.setBold(true);
  title.setPixelSize(52);
  lines.push_back({QStringLiteral("Quorvel"), title, QRectF(0, 240, kWidth, 70), Qt::AlignCenter});
  const QString subtitle = QTr("《Velk》图片修改工具");
  // The subtitle starts at 22 pixels and shrinks, if its translation is long, to fit the card
  // minus both margins.
  lines.push_back({subtitle, FittedFont(base, 22, {subtitle}, kWidth - 2 * kMargin), QRectF(0, 305, kWidth, 34),
                   Qt::AlignCenter});
  const QStringList steps = {
      QTr("1.  文件 → 打开 (Ctrl+O)：选择游戏目录"),
      QTr("2.  在左侧目录中选择 DATA0.VLK 或 .bin / .g1l 文件"),
      QTr("3.  Ctrl+X / Ctrl+Z 切换数据块，Ctrl+V / Ctrl+C 切换帧"),
      QTr("4.  导入 / 导出后，保存 (Ctrl+S) 才会写入游戏文件"),
  };
  // The steps stand left-aligned in one column, as wide as the widest, centred on the card.
  const QFont hint = FittedFont(base, 15, steps, kWidth - 2 * kMargin);
  const QFontMetricsF metrics(hint);
  double widest = 0;
  for (const QString& step : steps) widest = std::max(widest, metrics.horizontalAdvance(step));
  // Centres the column unless that would start it right of 210. Were the card 800 wide and the
  // widest step 300, (800 − 300) / 2 = 250, so 210 is used.
  const double left = std::min(210.0, (kWidth - widest) / 2);
  double y = 385;
  for (const QString& step : steps) {
    // The width is rounded up plus 2 so the widest step is not clipped by fractional advance.
    // Boxes 26 high at a 30 step start at 385, 415, 445 and 475.
    lines.push_back({step, hint, QRectF(left, y, std::ceil(widest) + 2, 26), Qt::AlignLeft | Qt::AlignVCenter});
    y += 30;
  }
  return lines;
}

QIcon CommandIcon(Command command) {
  switch (command) {
    case Command::Open: return DrawnIcon(Folder);
    case Command::PreviousBlock:
      return DrawnIcon([](QPainter& p) {
        // Each chevron is 4.5 wide and they start 6 apart, so the pair sits side by side with a
        // small gap.
        Chevron(p, 2.5, kBlockBlue, true);
        Chevron(p, 8.5, kBlockBlue, true);
      });
    case Command::NextBlock:
      return DrawnIcon([](QPainter& p) {
        Chevron(p, 3, kBlockBlue, false);
        Chevron(p, 9, kBlockBlue, false);
      });
    case Command::FirstBlock:
      return DrawnIcon([](QPainter& p) {
        Bar(p, 2.5, kBlockBlue);
        Chevron(p, 5.5, kBlockBlue, true);
        Chevron(p, 10.5, kBlockBlue, true);
      });
    case Command::LastBlock:
      return DrawnIcon([](QPainter& p) {
        Chevron(p, 1, kBlockBlue, false);
        Chevron(p, 6, kBlockBlue, false);
        Bar(p, 13.5, kBlockBlue);
      });
    case Command::PreviousFrame: return DrawnIcon([](QPainter& p) { Triangle(p, kFrameGreen, true); });
    case Command::NextFrame: return DrawnIcon([](QPainter& p) { Triangle(p, kFrameGreen, false); });
    case Command::Import:
      return DrawnIcon([](QPainter& p) {
        Tray(p);
        Arrow(p, kImportGreen, true);
      });
    case Command::Export:
      return DrawnIcon([](QPainter& p) {
        Tray(p);
        Arrow(p, kExportOrange, false);
      });
    case Command::Save: return DrawnIcon(Floppy);
    case Command::Restore: return DrawnIcon(UndoArrow);
    // Any command without a case here gets a null icon, which the header documents.
    default: return QIcon();
  }
}

QIcon ProgramIcon() {
  QIcon icon;
  // Offers sizes up to 128 so the window system can choose a large icon for task switchers.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(ProgramPixmap(size));
  return icon;
}

const QImage& BackgroundPicture() {
  // The static is built on the first call only. Its welcome texts and fonts are the ones current
  // at that moment, and later calls return the same image.
  static const QImage picture = DrawBackground();
  return picture;
}

// The picture is 72 pixels square.
QPixmap AboutPicture() { return ProgramPixmap(72); }

// Uses the same green right-pointing triangle as the next-frame icon.
QIcon PlayIcon() { return DrawnIcon([](QPainter& p) { Triangle(p, kFrameGreen, false); }); }

QIcon StopIcon() {
  return DrawnIcon([](QPainter& p) {
    p.setPen(QPen(QColor(0x8E, 0x24, 0x1A), 1));
    p.setBrush(QColor(0xC0, 0x39, 0x2B));
    p.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 1.5, 1.5);
  });
}

}  // namespace qv
