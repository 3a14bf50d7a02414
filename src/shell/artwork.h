// The program's own pictures, drawn in code: toolbar icons, the program icon, the
// view's 800 × 600 background and the About box picture. Call after the
// QApplication exists (they use its fonts).
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <vector>

#include "presenter/commands.h"

namespace qv {

// The toolbar and menu icon of a command; a null icon for commands without one.
QIcon CommandIcon(Command command);

// The program's window icon.
QIcon ProgramIcon();

// The view's background while no file is open: kBackgroundWidth × kBackgroundHeight.
const QImage& BackgroundPicture();

// The texts of the welcome card on the background, in the current language, each
// with its font and the box it is drawn in: each box holds its text uncut (a
// long translation is set smaller) and lies inside the picture.
struct WelcomeLine {
  QString text;
  QFont font;
  QRectF box;
  Qt::Alignment alignment;
};
std::vector<WelcomeLine> WelcomeCardLines();

// The About box picture.
QPixmap AboutPicture();

// Play and stop symbols of the sound player.
QIcon PlayIcon();
QIcon StopIcon();

}  // namespace qv
