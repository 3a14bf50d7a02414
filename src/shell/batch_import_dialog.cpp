/*
 * Builds the batch import settings dialog, a grid fixed to the size its texts need: the naming
 * rule, the 图片/声音 radio buttons, the folder field with its picker button, the note, and 确定/取消.
 * Showing the dialog picks the radio button from the job's soundJob. 确定 turns the controls into
 * import settings, checks them against the open file's block count and applies them to the session
 * before looking at the check. A failed check is told through the Ui and keeps the dialog open;
 * otherwise the dialog closes with OK.
 */
#include "shell/batch_import_dialog.h"
#include "shell/tool_paths.h"

#include <QBoxLayout>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "batch/batch_procedures.h"
#include "model/batch_job_settings.h"
#include "platform/utf8_path.h"
#include "shell/game_folder.h"
#include "shell/translator.h"

namespace qv {

BatchImportDialog::BatchImportDialog(Session& session, Ui& ui, QWidget* parent)
    : QDialog(parent), session_(session), job_(session.batch), ui_(ui) {
  setObjectName(QStringLiteral("batchImportDialog"));
  setWindowTitle(QTr("批量导入参数设定"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(DialogFont());
  const QFontMetrics metrics(font());
  picture_ = new QRadioButton(QTr("图片"), this);
  picture_->setObjectName(QStringLiteral("pictureRadio"));
  sound_ = new QRadioButton(QTr("声音"), this);
  sound_->setObjectName(QStringLiteral("soundRadio"));
  folder_ = new QLineEdit(this);
  folder_->setObjectName(QStringLiteral("folderField"));
  // About fifty average characters wide, so a typical folder path fits without scrolling.
  folder_->setMinimumWidth(metrics.averageCharWidth() * 50);
  browse_ = new QPushButton(QTr("浏览文件夹"), this);
  browse_->setObjectName(QStringLiteral("browseButton"));
  // Only 确定 is the default button, so Enter confirms even while focus is on 浏览文件夹 or 取消.
  browse_->setAutoDefault(false);
  ok_ = new QPushButton(QTr("确定"), this);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QTr("取消"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setAutoDefault(false);
  auto* rule = new QLabel(
      QTr("文件夹中的文件命名，前8个数是数据块的序号，加上“_”后的后面5个数为帧数，如00000100_00001.bmp"), this);
  rule->setObjectName(QStringLiteral("ruleText"));
  // Three average characters of indent set the rule text off under its "导入规则：" heading.
  rule->setIndent(metrics.averageCharWidth() * 3);
  auto* note = new QLabel(QTr("注意：本功能会在点击确定按钮后立即执行修改，请注意备份。"), this);
  note->setObjectName(QStringLiteral("noteText"));

  // The rule on top; the folder with 浏览文件夹 and 确定 on one row, the note beside 取消.
  auto* kind = new QHBoxLayout;
  kind->addWidget(picture_);
  kind->addWidget(sound_);
  kind->addStretch(1);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QTr("导入规则："), this), 0, 0, 1, 3);
  layout->addWidget(rule, 1, 0, 1, 3);
  layout->addLayout(kind, 2, 0, 1, 3);
  layout->addWidget(new QLabel(QTr("导入文件的路径："), this), 3, 0, 1, 3);
  layout->addWidget(folder_, 4, 0);
  layout->addWidget(browse_, 4, 1);
  layout->addWidget(ok_, 4, 2);
  layout->addWidget(note, 5, 0, 1, 2);
  layout->addWidget(cancel_, 5, 2);
  layout->setColumnStretch(0, 1);
  // As designed, the dialog keeps one size: the one its texts need.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(browse_, &QPushButton::clicked, this, &BatchImportDialog::Browse);
  connect(ok_, &QPushButton::clicked, this, &BatchImportDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &BatchImportDialog::reject);
}

void BatchImportDialog::showEvent(QShowEvent* event) {
  (job_.soundJob == 1 ? sound_ : picture_)->setChecked(true);
  QDialog::showEvent(event);
}

void BatchImportDialog::Browse() {
  const auto picked = ui_.PickFolder(kBatchImportPickerTitle);
  // A cancelled picker empties the field.
  folder_->setText(picked ? ToolPathText(*picked) : QString());
}

void BatchImportDialog::accept() {
  BatchJobSettings settings;
  settings.direction = JobDirection::Import;
  // Anything but a checked 图片 counts as sounds.
  settings.media = picture_->isChecked() ? JobMedia::Pictures : JobMedia::Sounds;
  // The field's text goes to tool-path bytes, loses its trailing separators, then becomes a path.
  settings.folder = PathFromUtf8(StripTrailingSeparators(ToolPathBytes(folder_->text())));
  const JobCheck check = CheckBatchJob(settings, session_.open.blockCount, RangeFit::Clamp);
  // Applied before the result is read, so the session keeps what the user chose even when the
  // dialog stays open.
  ApplyBatchJob(settings, session_);
  // A true check is a failure that carries the text to tell.
  if (check) {
    ui_.Tell(check.text);
    return;
  }
  QDialog::accept();
}

}  // namespace qv
