/*
 * Builds the batch export settings dialog and copies its choices into the shared BatchJob.
 * Controls are placed in dialog units through DialogUnits. Each opening resets the range to 1 to
 * 1, checks the radio button of job.soundJob and refills the format list to match. Switching
 * between picture and sound refills the formats, preferring the extension the job last held for
 * that kind. "确定" writes the kind, extension, range texts and folder into the job, then closes
 * only when CheckExportJob gives no refusal; otherwise the Ui shows the refusal and the dialog
 * stays open.
 */
#include "shell/cmexport_dlg.h"
#include "shell/tool_paths.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "batch/batch_procedures.h"
#include "shell/dialog_units.h"
#include "shell/game_folder.h"
#include "shell/selpic_dlg.h"
#include "shell/translator.h"

namespace qv {

CMEXPORTDlg::CMEXPORTDlg(BatchJob& job, Ui& ui, QWidget* parent) : QDialog(parent), job_(job), ui_(ui) {
  setObjectName(QStringLiteral("CMEXPORTDlg"));
  setWindowTitle(QTr("批量导出参数设定"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  const DialogUnits du(*this);
  // Labels are only moved and then sized to their text, so no designed width applies; the position
  // is rounded from dialog units, e.g. x 18 at a unit of 2 px lands at 36 px.
  auto label = [this, &du](const QString& text, int x, int y) {
    auto* l = new QLabel(text, this);
    l->move(du.Rect(x, y, 0, 0).topLeft());
    l->adjustSize();
  };
  label(QTr("导出数据包范围:"), 18, 12);
  start_ = new DigitsLineEdit(this);
  start_->setObjectName(QStringLiteral("edit1002"));
  start_->setGeometry(du.Rect(83, 10, 28, 12));
  label(QStringLiteral("——"), 116, 11);
  end_ = new DigitsLineEdit(this);
  end_->setObjectName(QStringLiteral("edit1003"));
  end_->setGeometry(du.Rect(136, 10, 28, 12));
  picture_ = new QRadioButton(QTr("图片"), this);
  picture_->setObjectName(QStringLiteral("radio1015"));
  // The radio box is grown 8 px to the right and 2 px above and below the designed 32 × 9 units.
  picture_->setGeometry(du.Rect(22, 30, 32, 9).adjusted(0, -2, 8, 2));
  sound_ = new QRadioButton(QTr("声音"), this);
  sound_->setObjectName(QStringLiteral("radio1016"));
  sound_->setGeometry(du.Rect(73, 30, 32, 9).adjusted(0, -2, 8, 2));
  // English: "Format:"
  label(QTr("格式："), 120, 31);
  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("formatCombo"));
  format_->setGeometry(du.Rect(145, 28, 50, 14));
  label(QTr("保存到："), 19, 48);
  folder_ = new QLineEdit(this);
  folder_->setObjectName(QStringLiteral("edit1009"));
  folder_->setGeometry(du.Rect(19, 65, 266, 12));
  browse_ = new QPushButton(QTr("浏览文件夹"), this);
  browse_->setObjectName(QStringLiteral("button1010"));
  browse_->setAutoDefault(false);
  browse_->setGeometry(du.Rect(289, 64, 42, 14));
  ok_ = new QPushButton(QTr("确定"), this);
  ok_->setDefault(true);
  ok_->setGeometry(du.Rect(286, 7, 50, 14));
  cancel_ = new QPushButton(QTr("取消"), this);
  cancel_->setAutoDefault(false);
  cancel_->setGeometry(du.Rect(286, 28, 50, 14));
  setFixedSize(du.Size(343, 98));

  connect(browse_, &QPushButton::clicked, this, &CMEXPORTDlg::Browse);
  // The two radio buttons share a parent and so are exclusive: every switch toggles the sound
  // button, which lets this one connection refill the formats for either choice.
  connect(sound_, &QRadioButton::toggled, this, &CMEXPORTDlg::FillFormats);
  connect(ok_, &QPushButton::clicked, this, &CMEXPORTDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CMEXPORTDlg::reject);
}

QLineEdit* CMEXPORTDlg::rangeStartField() const { return start_; }
QLineEdit* CMEXPORTDlg::rangeEndField() const { return end_; }

// Runs on every show, so the range starts again at 1 to 1 each time the dialog opens, while kind
// and format are taken from the job.
void CMEXPORTDlg::showEvent(QShowEvent* event) {
  start_->setText(QStringLiteral("1"));
  end_->setText(QStringLiteral("1"));
  (job_.soundJob == 1 ? sound_ : picture_)->setChecked(true);
  FillFormats();
  QDialog::showEvent(event);
}

void CMEXPORTDlg::FillFormats() {
  const bool sounds = sound_->isChecked();
  format_->clear();
  static const QStringList kPictures = {QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("tga"),
                                        QStringLiteral("dds")};
  static const QStringList kSounds = {QStringLiteral("ogg"), QStringLiteral("wav")};
  format_->addItems(sounds ? kSounds : kPictures);
  // Selects the extension the job last kept for this kind; an extension not in the list gives -1
  // and so selects the first item, bmp or ogg.
  const int at = format_->findText(QString::fromStdString(sounds ? job_.soundExtension : job_.pictureExtension));
  format_->setCurrentIndex(at < 0 ? 0 : at);
}

void CMEXPORTDlg::Browse() {
  const auto picked = ui_.PickFolder(kBatchExportPickerTitle);
  // A cancelled picker empties the field rather than keeping the earlier folder.
  folder_->setText(picked ? ToolPathText(*picked) : QString());
}

void CMEXPORTDlg::accept() {
  job_.soundJob = picture_->isChecked() ? 0 : 1;
  (job_.soundJob ? job_.soundExtension : job_.pictureExtension) = format_->currentText().toStdString();
  job_.rangeStartText = start_->text().toStdString();
  job_.rangeEndText = end_->text().toStdString();
  job_.folder = StripTrailingSeparators(ToolPathBytes(folder_->text()));
  // The job already holds the edited values when the check runs, so a refused job keeps them while
  // the dialog stays open.
  if (const char* refusal = CheckExportJob(job_)) {
    ui_.Tell(refusal);
    return;
  }
  QDialog::accept();
}

}  // namespace qv
