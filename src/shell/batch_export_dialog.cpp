/*
 * Collects a batch export's settings: the block range, pictures or sounds, the file format and the
 * destination folder. Each time it is shown, the range resets to 1–1, and the media and format are
 * restored from the session's batch settings. Toggling the sound choice refills the format list.
 * On accept the dialog builds BatchJobSettings, checks them against the open block count with
 * range clamping, and stores them in the session. It closes only if the check passes; otherwise it
 * tells the user the check's text and stays open.
 */
#include "shell/batch_export_dialog.h"
#include "shell/tool_paths.h"

#include <QComboBox>
#include <QBoxLayout>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "batch/batch_procedures.h"
#include "model/batch_job_settings.h"
#include "platform/utf8_path.h"
#include "shell/game_folder.h"
#include "shell/picture_picker_dialog.h"
#include "shell/translator.h"

namespace qv {

BatchExportDialog::BatchExportDialog(Session& session, Ui& ui, QWidget* parent)
    : QDialog(parent), session_(session), job_(session.batch), ui_(ui) {
  setObjectName(QStringLiteral("batchExportDialog"));
  setWindowTitle(QTr("批量导出参数设定"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFont(DialogFont());
  const QFontMetrics metrics(font());
  start_ = new DigitsLineEdit(this);
  start_->setObjectName(QStringLiteral("rangeStartField"));
  end_ = new DigitsLineEdit(this);
  end_->setObjectName(QStringLiteral("rangeEndField"));
  // Room for a block number of the largest packages.
  for (QLineEdit* edit : {start_, end_}) edit->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("0000000")) + 12);
  picture_ = new QRadioButton(QTr("图片"), this);
  picture_->setObjectName(QStringLiteral("pictureRadio"));
  sound_ = new QRadioButton(QTr("声音"), this);
  sound_->setObjectName(QStringLiteral("soundRadio"));
  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("formatCombo"));
  folder_ = new QLineEdit(this);
  folder_->setObjectName(QStringLiteral("folderField"));
  folder_->setMinimumWidth(metrics.averageCharWidth() * 60);
  browse_ = new QPushButton(QTr("浏览文件夹"), this);
  browse_->setObjectName(QStringLiteral("browseButton"));
  // Keeps Enter from triggering the folder picker; the default 确定 button takes Enter instead.
  browse_->setAutoDefault(false);
  ok_ = new QPushButton(QTr("确定"), this);
  ok_->setObjectName(QStringLiteral("okButton"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QTr("取消"), this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setAutoDefault(false);

  // Fields on the left, one row each; 确定 and 取消 at the top right.
  auto* range = new QHBoxLayout;
  range->addWidget(new QLabel(QTr("导出数据包范围:"), this));
  range->addWidget(start_);
  range->addWidget(new QLabel(QStringLiteral("——"), this));
  range->addWidget(end_);
  range->addStretch(1);
  auto* kind = new QHBoxLayout;
  kind->addWidget(picture_);
  kind->addWidget(sound_);
  kind->addSpacing(metrics.averageCharWidth() * 2);
  kind->addWidget(new QLabel(QTr("格式："), this));  // English: "Format:"
  kind->addWidget(format_);
  kind->addStretch(1);
  auto* folder = new QHBoxLayout;
  folder->addWidget(folder_, 1);
  folder->addWidget(browse_);
  auto* fields = new QVBoxLayout;
  fields->addLayout(range);
  fields->addLayout(kind);
  fields->addWidget(new QLabel(QTr("保存到："), this));
  fields->addLayout(folder);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addLayout(buttons);
  // As designed, the dialog keeps one size: the one its texts need.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(browse_, &QPushButton::clicked, this, &BatchExportDialog::Browse);
  // The two radio buttons share a parent and are mutually exclusive, so watching the sound
  // button's toggled signal catches a switch in either direction.
  connect(sound_, &QRadioButton::toggled, this, &BatchExportDialog::FillFormats);
  connect(ok_, &QPushButton::clicked, this, &BatchExportDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &BatchExportDialog::reject);
}

QLineEdit* BatchExportDialog::rangeStartField() const { return start_; }
QLineEdit* BatchExportDialog::rangeEndField() const { return end_; }

void BatchExportDialog::showEvent(QShowEvent* event) {
  // Runs on every showing, so a reused dialog starts again at block range 1–1 rather than keeping
  // earlier entries.
  start_->setText(QStringLiteral("1"));
  end_->setText(QStringLiteral("1"));
  (job_.soundJob == 1 ? sound_ : picture_)->setChecked(true);
  FillFormats();
  QDialog::showEvent(event);
}

void BatchExportDialog::FillFormats() {
  const bool sounds = sound_->isChecked();
  format_->clear();
  static const QStringList kPictures = {QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("tga"),
                                        QStringLiteral("dds")};
  static const QStringList kSounds = {QStringLiteral("ogg"), QStringLiteral("wav")};
  format_->addItems(sounds ? kSounds : kPictures);
  // Selects the extension last used for this media. If it is not in the list, or is empty, the
  // first entry is selected: bmp for pictures or ogg for sounds.
  const int at = format_->findText(QString::fromStdString(sounds ? job_.soundExtension : job_.pictureExtension));
  format_->setCurrentIndex(at < 0 ? 0 : at);
}

void BatchExportDialog::Browse() {
  const auto picked = ui_.PickFolder(kBatchExportPickerTitle);
  // A cancelled pick empties the field rather than keeping the previous folder.
  folder_->setText(picked ? ToolPathText(*picked) : QString());
}

void BatchExportDialog::accept() {
  BatchJobSettings settings;
  settings.direction = JobDirection::Export;
  settings.media = picture_->isChecked() ? JobMedia::Pictures : JobMedia::Sounds;
  settings.format = format_->currentText().toStdString();
  settings.range = ReadRangeFields(start_->text().toStdString(), end_->text().toStdString());
  // Trailing separators are stripped so the folder is stored in one form, whether or not the user
  // typed a final separator.
  settings.folder = PathFromUtf8(StripTrailingSeparators(ToolPathBytes(folder_->text())));
  const JobCheck check = CheckBatchJob(settings, session_.open.blockCount, RangeFit::Clamp);
  // The settings are stored before the check's result is acted on, so the session keeps the user's
  // entries even when the dialog stays open.
  ApplyBatchJob(settings, session_);
  // A check that converts to true carries a message. The dialog shows it and stays open so the
  // user can correct the fields.
  if (check) {
    ui_.Tell(check.text);
    return;
  }
  QDialog::accept();
}

}  // namespace qv
