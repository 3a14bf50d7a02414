/*
 * Shows the progress of a BatchJob and leaves starting the work to whoever listens for
 * startPressed. Refresh, called from outside, copies job.done and job.total into the bar and the
 * status text. Abort only raises job.cancel. Finish sets the flag that lets closeEvent accept a
 * close, and Escape only clicks "中止" when it is enabled.
 */
#include "shell/cprogress_dlg.h"

#include <QCloseEvent>
#include <algorithm>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "batch/batch_procedures.h"
#include "shell/dialog_units.h"
#include "shell/translator.h"

namespace qv {

CPROGRESSDlg::CPROGRESSDlg(BatchJob& job, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), job_(job) {
  setObjectName(QStringLiteral("CPROGRESSDlg"));
  setWindowTitle(QString());
  const DialogUnits du(*this);
  start_ = new QPushButton(QTr("开始"), this);
  start_->setObjectName(QStringLiteral("button1"));
  start_->setDefault(true);
  start_->setGeometry(du.Rect(14, 58, 50, 14));
  abort_ = new QPushButton(QTr("中止"), this);
  abort_->setObjectName(QStringLiteral("button2"));
  abort_->setAutoDefault(false);
  abort_->setGeometry(du.Rect(231, 58, 50, 14));
  auto* caption = new QLabel(QTr("当前进度："), this);
  caption->move(du.Rect(15, 14, 0, 0).topLeft());
  caption->adjustSize();
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("static1012"));
  status_->setGeometry(du.Rect(59, 14, 228, 12));
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("progress1011"));
  bar_->setGeometry(du.Rect(15, 34, 266, 16));
  bar_->setTextVisible(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  setFixedSize(du.Size(299, 90));

  status_->clear();
  abort_->setEnabled(false);
  start_->setEnabled(true);
  connect(start_, &QPushButton::clicked, this, &CPROGRESSDlg::Start);
  connect(abort_, &QPushButton::clicked, this, &CPROGRESSDlg::Abort);
}

void CPROGRESSDlg::Start() {
  // "中止" becomes usable only for jobs of mode 0; for any other mode it stays disabled after the
  // start.
  if (job_.mode == 0) abort_->setEnabled(true);
  start_->setEnabled(false);
  emit startPressed();
}

void CPROGRESSDlg::Abort() { job_.cancel = true; }

void CPROGRESSDlg::Refresh() {
  const QString text = QString::fromStdString(BatchStatusText(job_));
  // The bar counts in int: totals beyond 16 bits show as they are.
  // An empty range would turn the bar into a busy indicator: a block without
  // frames shows an empty bar instead.
  const int total = std::max(job_.total.load(), 1);
  // The range is set again only when the total changed; a total of 0 becomes 1, giving 0..1 with
  // value 0, an empty bar.
  if (bar_->maximum() != total) bar_->setRange(0, total);
  bar_->setValue(job_.done);
  // statusShown fires only when the text actually changes, not on every refresh.
  if (status_->text() != text) {
    status_->setText(text);
    emit statusShown(text);
  }
}

void CPROGRESSDlg::Finish() {
  // finished_ lets closeEvent accept any close from here on.
  finished_ = true;
  QDialog::accept();
}

void CPROGRESSDlg::reject() {
  // Escape means "中止", and only where that button may be pressed.
  if (abort_->isEnabled()) abort_->click();
}

void CPROGRESSDlg::closeEvent(QCloseEvent* event) {
  if (!finished_) event->ignore();
}

}  // namespace qv
