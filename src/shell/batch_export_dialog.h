// The batch export settings dialog "批量导出参数设定": the range of blocks, pictures
// or sounds, and the folder the files go to.
#pragma once

#include <QDialog>

#include "model/session.h"
#include "platform/ui.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class DigitsLineEdit;

// Digits-only fields for the range (each "1" when the dialog opens), radio
// buttons "图片" and "声音", the folder field with "浏览文件夹", "确定" (default)
// and "取消", laid out to the size their texts need.
//
// Beside the radio buttons a format list (object "formatCombo", "格式：") offers
// bmp, png, tga, dds for pictures and ogg, wav for sounds; it shows the job's
// pictureExtension or soundExtension and follows the radio buttons.
//
// Opening checks the radio button of batch.soundJob. "确定" reads the controls
// into the job's settings (the range fields as numbers, fitted to the open file by
// RangeFit::Clamp; the folder with trailing separators dropped) and writes them
// into session.batch, also when the check then fails: a folder that does not
// exist tells kBatchExportFolderMissingText, else an empty range field
// kBatchRangeEmptyText, and the dialog stays open; otherwise it closes with OK.
// Both references must outlive the dialog. User-interface thread.
class BatchExportDialog : public QDialog {
  Q_OBJECT
 public:
  BatchExportDialog(Session& session, Ui& ui, QWidget* parent = nullptr);

  QLineEdit* rangeStartField() const;
  QLineEdit* rangeEndField() const;
  QRadioButton* pictureRadio() const { return picture_; }
  QRadioButton* soundRadio() const { return sound_; }
  QLineEdit* folderField() const { return folder_; }
  QComboBox* formatBox() const { return format_; }
  QPushButton* browseButton() const { return browse_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Browse();
  void FillFormats();

  Session& session_;
  BatchJob& job_;
  Ui& ui_;
  DigitsLineEdit* start_;
  DigitsLineEdit* end_;
  QRadioButton* picture_;
  QRadioButton* sound_;
  QComboBox* format_;
  QLineEdit* folder_;
  QPushButton* browse_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace qv
