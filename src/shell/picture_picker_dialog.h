// The go-to dialog: one number for "转到数据块" and "转到帧".
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv {

// An edit field that takes only digits from the keyboard, like a number-only
// field of the platform: pasted text goes in as it is (the browser reads the
// number from whatever the field holds).
class DigitsLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// Caption "输入数值", the text "请输入数值：", the number field (centred, digits
// only, "1" each time the dialog opens), "确定" (default) and "取消"; laid out to
// the size its texts need in the current language.
class PicturePickerDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PicturePickerDialog(QWidget* parent = nullptr);

  // Names the range first … last under the prompt and starts the field at
  // `current` instead of "1".
  void SetRange(int first, int last, int current);

  // The field's text as it stood when "确定" was pressed.
  const QString& number() const { return number_; }

  QLineEdit* field() const { return field_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* prompt_;
  DigitsLineEdit* field_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QString number_;
  QVBoxLayout* fields_;
  QLabel* range_ = nullptr;
  QString start_ = QStringLiteral("1");
};

}  // namespace qv
