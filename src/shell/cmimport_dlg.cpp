/*
 * Builds the batch import settings dialog: the naming rule, a picture or sound choice, a folder
 * field with a picker button, and the warning that the import writes at once. Showing it checks
 * the radio button of job.soundJob. "确定" copies the folder and the kind into the BatchJob and
 * closes only when CheckImportJob gives no refusal; otherwise the Ui shows the refusal and the
 * dialog stays open.
 */
#include "shell/cmimport_dlg.h"
#include "shell/tool_paths.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "batch/batch_procedures.h"
#include "shell/dialog_units.h"
#include "shell/game_folder.h"
#include "shell/translator.h"

namespace qv {

CMIMPORTDlg::CMIMPORTDlg(BatchJob& job, Ui& ui, QWidget* parent) : QDialog(parent), job_(job), ui_(ui) {
  setObjectName(QStringLiteral("CMIMPORTDlg"));
  setWindowTitle(QTr("批量导入参数设定"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  const DialogUnits du(*this);
  // Given a width, the label gets a fixed box grown 2 px above and below the designed height;
  // without one it is only moved and sized to its text.
  auto label = [this, &du](const QString& text, int x, int y, int w = 0, int h = 0) {
    auto* l = new QLabel(text, this);
    if (w > 0)
      l->setGeometry(du.Rect(x, y, w, h).adjusted(0, -2, 0, 2));
    else {
      l->move(du.Rect(x, y, 0, 0).topLeft());
      l->adjustSize();
    }
    return l;
  };
  label(QTr("导入规则："), 12, 13);
  // The rule text and the warning get explicit boxes, 352 and 241 units wide, whereas the short
  // captions size themselves.
  label(QTr("文件夹中的文件命名，前8个数是数据块的序号，加上“_”后的后面5个数为帧数，如00000100_00001.bmp"),
        23, 26, 352, 8);
  picture_ = new QRadioButton(QTr("图片"), this);
  picture_->setObjectName(QStringLiteral("radio1015"));
  picture_->setGeometry(du.Rect(11, 42, 32, 9).adjusted(0, -2, 8, 2));
  sound_ = new QRadioButton(QTr("声音"), this);
  sound_->setObjectName(QStringLiteral("radio1016"));
  sound_->setGeometry(du.Rect(61, 42, 32, 9).adjusted(0, -2, 8, 2));
  label(QTr("导入文件的路径："), 10, 62);
  folder_ = new QLineEdit(this);
  folder_->setObjectName(QStringLiteral("edit1009"));
  folder_->setGeometry(du.Rect(10, 75, 230, 12));
  browse_ = new QPushButton(QTr("浏览文件夹"), this);
  browse_->setObjectName(QStringLiteral("button1010"));
  browse_->setAutoDefault(false);
  browse_->setGeometry(du.Rect(249, 74, 42, 14));
  ok_ = new QPushButton(QTr("确定"), this);
  ok_->setDefault(true);
  ok_->setGeometry(du.Rect(325, 74, 50, 14));
  cancel_ = new QPushButton(QTr("取消"), this);
  cancel_->setAutoDefault(false);
  cancel_->setGeometry(du.Rect(325, 94, 50, 14));
  label(QTr("注意：本功能会在点击确定按钮后立即执行修改，请注意备份。"), 10, 99, 241, 8);
  setFixedSize(du.Size(390, 116));

  connect(browse_, &QPushButton::clicked, this, &CMIMPORTDlg::Browse);
  connect(ok_, &QPushButton::clicked, this, &CMIMPORTDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CMIMPORTDlg::reject);
}

// Only the kind is reset from the job on showing; the folder field keeps whatever text it had.
void CMIMPORTDlg::showEvent(QShowEvent* event) {
  (job_.soundJob == 1 ? sound_ : picture_)->setChecked(true);
  QDialog::showEvent(event);
}

void CMIMPORTDlg::Browse() {
  const auto picked = ui_.PickFolder(kBatchImportPickerTitle);
  // A cancelled picker empties the field.
  folder_->setText(picked ? ToolPathText(*picked) : QString());
}

void CMIMPORTDlg::accept() {
  // Both fields are written into the job before the check, so the job holds them even when the
  // import is refused.
  job_.folder = StripTrailingSeparators(ToolPathBytes(folder_->text()));
  job_.soundJob = picture_->isChecked() ? 0 : 1;
  if (const char* refusal = CheckImportJob(job_)) {
    ui_.Tell(refusal);
    return;
  }
  QDialog::accept();
}

}  // namespace qv
