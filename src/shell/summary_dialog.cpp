#include "shell/summary_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/translator.h"

namespace qv {
namespace {


// A cause's text on one line (box texts may end in a line break and a blank).
QString OneLine(const std::string& text) { return Utf8(text).simplified(); }

}  // namespace

SummaryDialog::SummaryDialog(const JobSummary& summary, QWidget* parent, bool offerSave) : QDialog(parent) {
  setObjectName(QStringLiteral("summaryDialog"));
  setWindowTitle(QTr(kSummaryTitle));
  auto* layout = new QVBoxLayout(this);
  headline_ = new QLabel(Utf8(SummaryHeadline(summary)), this);
  headline_->setObjectName(QStringLiteral("summaryHeadline"));
  layout->addWidget(headline_);

  details_ = new QTreeWidget(this);
  details_->setObjectName(QStringLiteral("summaryDetails"));
  details_->setHeaderHidden(true);
  details_->setColumnCount(1);
  auto top = [this](const QString& text) { return new QTreeWidgetItem(details_, QStringList(text)); };
  // English: "Written: %1 files" / "Written: %1 frames"
  top((summary.import ? QTr("写入 %1 帧") : QTr("写入 %1 个文件")).arg(summary.written));
  // English: "Skipped: %1 blocks" / "Skipped: %1 files (no such frame)"
  QTreeWidgetItem* skipped = top(summary.import ? QTr("跳过 %1 个文件（无对应帧）").arg(summary.skippedCount)
                                                : QTr("跳过 %1 个数据块").arg(summary.skippedCount));
  for (const std::string& name : summary.skipped) new QTreeWidgetItem(skipped, QStringList(Utf8(name)));
  for (const JobReport::Cause& cause : summary.refused) {
    // English: "Refused (%1): text"
    QTreeWidgetItem* item =
        top(QTr("拒绝 %1：%2").arg(cause.places.size()).arg(OneLine(cause.text)));
    for (const std::string& place : cause.places)
      // English: "(the job)"
      new QTreeWidgetItem(item, QStringList(place.empty() ? QTr("（整个任务）") : Utf8(place)));
  }
  if (summary.cancelled) top(QTr("已中止"));  // English: "Stopped"
  if (summary.import) {
    if (summary.packageChanged)
      top(QTr("游戏文件已被另一个保存改动，未保存"));  // English: "Another save changed the game's files; nothing saved"
    else if (summary.nothingToSave)
      top(QTr("没有要保存的修改"));  // English: "Nothing to save"
    else if (summary.saved && !summary.cancelled)
      top(QTr("已保存到游戏文件"));  // English: "Saved to the game's files"
    else
      top(QTr("修改留在临时文件中，待下次保存"));  // English: "Edits kept in temporary packs for the next save"
  }
  // Short lists open; long ones stay closed until asked.
  for (int i = 0; i < details_->topLevelItemCount(); ++i)
    if (details_->topLevelItem(i)->childCount() <= 20) details_->topLevelItem(i)->setExpanded(true);
  layout->addWidget(details_, 1);

  if (offerSave) {
    // English: "%1 frames imported; the game's files are unchanged until they are saved."
    auto* question = new QLabel(QTr("已导入 %1 帧，保存前游戏文件不变。").arg(summary.written), this);
    question->setObjectName(QStringLiteral("summaryQuestion"));
    layout->addWidget(question);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(QTr("保存"), QDialogButtonBox::AcceptRole);        // English: "Save"
    keep_ = buttons->addButton(QTr("保留到下次"), QDialogButtonBox::RejectRole);  // English: "Keep for next time"
    drop_ = buttons->addButton(QTr("放弃"), QDialogButtonBox::DestructiveRole);   // English: "Discard"
    // Nothing is lost by the default or by closing the window.
    keep_->setDefault(true);
    keep_->setFocus();
    auto answer = [this](Answer a) {
      if (answered_) return;
      answered_ = true;
      emit answered(a);
    };
    connect(save_, &QPushButton::clicked, this, [this, answer] { answer(Answer::Save); accept(); });
    connect(keep_, &QPushButton::clicked, this, [this, answer] { answer(Answer::Keep); reject(); });
    connect(drop_, &QPushButton::clicked, this, [this, answer] { answer(Answer::Drop); reject(); });
    connect(this, &QDialog::rejected, this, [answer] { answer(Answer::Keep); });
    layout->addWidget(buttons);
  } else {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QTr("关闭"));  // English: "Close"
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
  }
  resize(460, 320);
}

}  // namespace qv
