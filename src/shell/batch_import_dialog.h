// The batch import settings dialog "批量导入参数设定": the folder of the files to
// import and whether they are pictures or sounds.
#pragma once

#include <QDialog>

#include "model/session.h"
#include "platform/ui.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

// The naming rule, radio buttons "图片" and "声音", the folder field with
// "浏览文件夹", "确定" (default), "取消" and the warning that the import writes at
// once, laid out to the size their texts need.
//
// Opening checks the radio button of batch.soundJob. "确定" reads pictures or
// sounds and the folder (trailing separators dropped) into the job's settings and
// writes them into session.batch, then closes with OK only when the folder exists; otherwise the Ui is told
// kBatchFolderInvalidText and the dialog stays open. The Ui answers the folder
// picker too. Both references must outlive the dialog. User-interface thread.
class BatchImportDialog : public QDialog {
  Q_OBJECT
 public:
  BatchImportDialog(Session& session, Ui& ui, QWidget* parent = nullptr);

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

  Session& session_;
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
