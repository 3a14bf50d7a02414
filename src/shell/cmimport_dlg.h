// The batch import settings dialog "批量导入参数设定": the folder of the files to
// import and whether they are pictures or sounds.
#pragma once

#include <QDialog>

#include "model/batch_job.h"
#include "platform/ui.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

// Dialog 330, 390 × 116 dialog units: the naming rule, radio buttons 1015 "图片"
// and 1016 "声音", edit 1009 for the folder with button 1010 "浏览文件夹", "确定"
// (default), "取消" and the warning that the import writes at once.
//
// Opening checks the radio button of job.soundJob. "确定" takes soundJob from the
// radio buttons and folder from the field (trailing separators dropped), then
// closes with OK only when the folder exists; otherwise the Ui is told
// kBatchFolderInvalidText and the dialog stays open. The Ui answers the folder
// picker too. Both references must outlive the dialog. User-interface thread.
class CMIMPORTDlg : public QDialog {
  Q_OBJECT
 public:
  CMIMPORTDlg(BatchJob& job, Ui& ui, QWidget* parent = nullptr);

  QRadioButton* pictureRadio() const { return picture_; }
  QRadioButton* soundRadio() const { return sound_; }
  QLineEdit* folderField() const { return folder_; }
  QPushButton* browseButton() const { return browse_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Browse();

  BatchJob& job_;
  Ui& ui_;
  QRadioButton* picture_;
  QRadioButton* sound_;
  QLineEdit* folder_;
  QPushButton* browse_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace qv
