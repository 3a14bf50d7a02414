/*
 * A go-to dialog whose field refuses typed characters other than digits. SetRange adds a range
 * label once and sets the starting value. showEvent puts that value into the field each time the
 * dialog is shown. accept stores the field's text before closing, so number() can be read after
 * exec returns.
 */
#include "shell/picture_picker_dialog.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "shell/translator.h"

namespace qv {

void DigitsLineEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Printable text typed without Ctrl, Alt or Meta counts as typing. Backspace, arrows and
  // shortcuts such as Ctrl+V go to QLineEdit unchanged.
  const bool typesCharacter = !text.isEmpty() && text.at(0).isPrint() &&
                              !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (typesCharacter) {
    for (QChar c : text)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
        // Accepting the event swallows the key, so neither the field nor the dialog acts on it.
        event->accept();
        return;
      }
  }
  QLineEdit::keyPressEvent(event);
}

PicturePickerDialog::PicturePickerDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QTr("输入数值"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(DialogFont());
  prompt_ = new QLabel(QTr("请输入数值："), this);
  prompt_->setObjectName(QStringLiteral("promptText"));
  field_ = new DigitsLineEdit(this);
  field_->setObjectName(QStringLiteral("numberField"));
  field_->setAlignment(Qt::AlignCenter);
  field_->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 16);
  ok_ = new QPushButton(QTr("确定"), this);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QTr("取消"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));

  // The prompt over the field (and the range, when named) on the left; 确定 and 取消 on the right.
  fields_ = new QVBoxLayout;
  fields_->addWidget(prompt_);
  fields_->addWidget(field_);
  fields_->addStretch(1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields_, 1);
  layout->addSpacing(QFontMetrics(font()).averageCharWidth() * 4);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(ok_, &QPushButton::clicked, this, &PicturePickerDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &PicturePickerDialog::reject);
}

void PicturePickerDialog::SetRange(int first, int last, int current) {
  // The label is made once, at index 2: after the prompt and the field, ahead of the stretch.
  // Later calls only change its text and the starting value.
  if (!range_) {
    range_ = new QLabel(this);
    range_->setObjectName(QStringLiteral("rangeText"));
    range_->setAlignment(Qt::AlignCenter);
    // Under the field.
    fields_->insertWidget(2, range_);
  }
  range_->setText(QTr("范围 %1 - %2").arg(first).arg(last));  // English: "range %1 - %2"
  start_ = QString::number(current);
}

void PicturePickerDialog::showEvent(QShowEvent* event) {
  // Refilled on every show, so earlier typing is dropped. Selecting all lets the first digit typed
  // replace the value.
  field_->setText(start_);
  field_->selectAll();
  field_->setFocus();
  QDialog::showEvent(event);
}

void PicturePickerDialog::accept() {
  // Kept before QDialog::accept closes the dialog, so number() still holds the text after exec
  // returns.
  number_ = field_->text();
  QDialog::accept();
}

}  // namespace qv
