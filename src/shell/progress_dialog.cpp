#include "shell/progress_dialog.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <QProgressBar>
#include <QPushButton>

#include "batch/batch_procedures.h"
#include "shell/translator.h"

namespace qv {

ProgressDialog::ProgressDialog(BatchJob& job, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), job_(job) {
  setObjectName(QStringLiteral("progressDialog"));
  setWindowTitle(QString());
  setFont(DialogFont());
  start_ = new QPushButton(QTr("开始"), this);
  start_->setObjectName(QStringLiteral("startButton"));
  start_->setDefault(true);
  abort_ = new QPushButton(QTr("中止"), this);
  abort_->setObjectName(QStringLiteral("stopButton"));
  abort_->setAutoDefault(false);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("statusText"));
  // Room for a long status ("导出  19999/19999", a file's name while importing)
  // without the dialog growing at every block.
  status_->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 48);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("progressBar"));
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);

  auto* status = new QHBoxLayout;
  status->addWidget(new QLabel(QTr("当前进度："), this));
  status->addWidget(status_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start_);
  buttons->addStretch(1);
  buttons->addWidget(abort_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(status);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  // The dialog takes the size its texts need, and grows for a longer status.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  status_->clear();
  abort_->setEnabled(false);
  start_->setEnabled(true);
  connect(start_, &QPushButton::clicked, this, &ProgressDialog::Start);
  connect(abort_, &QPushButton::clicked, this, &ProgressDialog::Abort);
}

void ProgressDialog::Start() {
  // An import stops as an export does: the frames imported so far stay in their
  // temporary packs and nothing reaches the game's files.
  abort_->setEnabled(true);
  start_->setEnabled(false);
  emit startPressed();
}

void ProgressDialog::Abort() { job_.cancel = true; }

void ProgressDialog::Refresh() {
  const QString text = QString::fromStdString(BatchStatusText(job_));
  // The bar counts in int: totals beyond 16 bits show as they are.
  // An empty range would turn the bar into a busy indicator: a block without
  // frames shows an empty bar instead.
  const int total = std::max(job_.total.load(), 1);
  if (bar_->maximum() != total) bar_->setRange(0, total);
  bar_->setValue(job_.done);
  if (status_->text() != text) {
    status_->setText(text);
    emit statusShown(text);
  }
}

void ProgressDialog::Finish() {
  finished_ = true;
  QDialog::accept();
}

void ProgressDialog::reject() {
  // Escape means "中止", and only where that button may be pressed.
  if (abort_->isEnabled()) abort_->click();
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  if (finished_) return;
  // A close request (Alt+F4, the main window's close box) stops the running job;
  // the dialog closes when the job has ended.
  event->ignore();
  if (abort_->isEnabled()) abort_->click();
}

}  // namespace qv
