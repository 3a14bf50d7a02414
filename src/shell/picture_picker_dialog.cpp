#include "shell/picture_picker_dialog.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "shell/translator.h"

namespace qv {

void DigitsLineEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool typesCharacter = !text.isEmpty() && text.at(0).isPrint() &&
                              !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (typesCharacter) {
    for (QChar c : text)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
        event->accept();
        return;
      }
  }
  QLineEdit::keyPressEvent(event);
}

PicturePickerDialog::PicturePickerDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QTr("输入数值"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont font(QTr("宋体"));
  font.setPointSize(10);
  setFont(font);

  // Dialog units: a quarter of the average character width, an eighth of the height.
  const QFontMetrics metrics(font);
  const double unitX = metrics.averageCharWidth() / 4.0;
  const double unitY = metrics.height() / 8.0;
  auto rect = [&](int x, int y, int w, int h) {
    return QRect(int(x * unitX + 0.5), int(y * unitY + 0.5), int(w * unitX + 0.5), int(h * unitY + 0.5));
  };

  prompt_ = new QLabel(QTr("请输入数值："), this);
  prompt_->setGeometry(rect(32, 17, 46, 8).adjusted(0, -2, 16, 2));
  field_ = new DigitsLineEdit(this);
  field_->setObjectName(QStringLiteral("field1000"));
  field_->setAlignment(Qt::AlignCenter);
  field_->setGeometry(rect(27, 36, 68, 15));
  ok_ = new QPushButton(QTr("确定"), this);
  ok_->setDefault(true);
  ok_->setGeometry(rect(129, 13, 50, 14));
  cancel_ = new QPushButton(QTr("取消"), this);
  cancel_->setGeometry(rect(129, 34, 50, 14));
  setFixedSize(rect(0, 0, 204, 63).size());

  connect(ok_, &QPushButton::clicked, this, &PicturePickerDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &PicturePickerDialog::reject);
}

void PicturePickerDialog::SetRange(int first, int last, int current) {
  if (!range_) {
    range_ = new QLabel(this);
    range_->setObjectName(QStringLiteral("rangeText"));
    range_->setAlignment(Qt::AlignCenter);
    // Below the field, inside the dialog's own 204 × 63 units, which grow by a line.
    const QRect field = field_->geometry();
    range_->setGeometry(field.left() - 20, field.bottom() + 4, field.width() + 40, fontMetrics().height() + 2);
    setFixedSize(width(), range_->geometry().bottom() + 8);
  }
  range_->setText(QTr("范围 %1 - %2").arg(first).arg(last));  // English: "range %1 - %2"
  start_ = QString::number(current);
}

void PicturePickerDialog::showEvent(QShowEvent* event) {
  field_->setText(start_);
  field_->selectAll();
  field_->setFocus();
  QDialog::showEvent(event);
}

void PicturePickerDialog::accept() {
  number_ = field_->text();
  QDialog::accept();
}

}  // namespace qv
