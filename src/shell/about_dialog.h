// The About box.
#pragma once

#include <QDialog>

namespace qv {

// Caption "关于 Quorvel", the program's picture, "《Velk》图片修改工具", the version
// and "确定".
class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace qv
