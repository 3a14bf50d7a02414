// The progress dialog of a batch job: "开始" starts the job, "中止" stops an
// export, the status text and the progress bar follow the job.
#pragma once

#include <QDialog>
#include <QString>

#include "model/batch_job.h"
#include "platform/ui.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

// An empty title bar without a close box: "开始" (default), "中止", the caption
// "当前进度：", the status text and the progress bar, laid out to the size their
// texts need. Each job makes a new one.
//
// Made for a job whose record has been opened (PrepareBatchJob): the status text
// empty, "中止" disabled, "开始" enabled. "开始" disables itself, enables "中止",
// and emits startPressed. "中止", the Escape key and a close request set
// job.cancel while "中止" is enabled and do nothing else; the dialog closes only
// by Finish. Refresh and Finish run on the user-interface thread; the
// job's counters may be written by a worker meanwhile (they are atomic).
class ProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ProgressDialog(BatchJob& job, QWidget* parent = nullptr);

  // The status text from the job (import: statusLine, read only while
  // the worker waits; export: "导出  done/total") and the bar over 0 … total at done.
  void Refresh();
  // The job has ended: the dialog closes with the OK result.
  void Finish();

  QPushButton* startButton() const { return start_; }
  QPushButton* abortButton() const { return abort_; }
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progressBar() const { return bar_; }

  void reject() override;

 signals:
  void startPressed();
  // The status text as Refresh set it, each time it changes.
  void statusShown(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Start();
  void Abort();

  BatchJob& job_;
  QPushButton* start_;
  QPushButton* abort_;
  QLabel* status_;
  QProgressBar* bar_;
  bool finished_ = false;
};

}  // namespace qv
