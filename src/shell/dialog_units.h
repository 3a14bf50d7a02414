// Placing a dialog's controls in dialog units of its font, as the batch dialogs
// were designed: a quarter of the average character width across, an eighth of
// the line height down.
#pragma once

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QRect>

#include "shell/translator.h"

namespace qv {

class DialogUnits {
 public:
  // Gives `dialog` the designed font "宋体" at 10 points and measures it.
  explicit DialogUnits(QDialog& dialog) {
    QFont font(QTr("宋体"));
    font.setPointSize(10);
    dialog.setFont(font);
    const QFontMetrics metrics(font);
    unitX_ = metrics.averageCharWidth() / 4.0;
    unitY_ = metrics.height() / 8.0;
  }

  QRect Rect(int x, int y, int w, int h) const {
    return QRect(int(x * unitX_ + 0.5), int(y * unitY_ + 0.5), int(w * unitX_ + 0.5), int(h * unitY_ + 0.5));
  }
  QSize Size(int w, int h) const { return Rect(0, 0, w, h).size(); }

 private:
  double unitX_ = 1;
  double unitY_ = 1;
};

}  // namespace qv
