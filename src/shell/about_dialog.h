// The About box.
#pragma once

#include <QDialog>

namespace qv {

// Caption "关于 Quorvel", the program's picture, "《Velk》图片修改工具", the version
// and "确定".
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace qv
