// The batch menu of the windowed program: "批量导入...", "批量导出...", "批量
// g1l->ogg" and "批量 ogg->g1l", and the progress dialog of a batch job.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include "batch/batch_procedures.h"
#include "batch/job_report.h"
#include "presenter/browser.h"
#include "shell/progress_dialog.h"
#include "shell/summary_dialog.h"

namespace qv {

class BatchWorker;
class MainWindow;

// Runs the batch commands on the user-interface thread. A batch import or export
// asks for its settings (BatchImportDialog, BatchExportDialog), then opens the progress
// dialog, modal to the main window, so that nothing else can load a block, open a
// file or start a job while the worker runs; "开始" there starts the worker.
// The folder conversions run at once, asking for their folders.
class BatchCommands : public QObject {
  Q_OBJECT
 public:
  BatchCommands(Browser& browser, MainWindow& frame);
  // A running job is waited for: the user-interface thread must not go while the
  // worker needs it, so the main window refuses to close meanwhile.
  ~BatchCommands() override;

  // The batch handler of the main frame: runs one of the four batch commands.
  void Run(Command command);

  void BatchImport();
  void BatchExport();
  void ConvertG1lToOgg();
  void ConvertOggToG1l();

  // True from the progress dialog's opening until the job's thread has finished.
  bool Active() const { return progress_ != nullptr || worker_ != nullptr; }
  // True from "开始" until the job's thread has finished.
  bool Running() const { return worker_ != nullptr; }
  ProgressDialog* progressDialog() const { return progress_; }
  // What the last finished job did.
  const std::optional<BatchOutcome>& lastOutcome() const { return lastOutcome_; }
  // The summary window of the last job while it is open (else null).
  SummaryDialog* summaryDialog() const { return summary_; }

 signals:
  // The progress dialog of a job is shown, waiting for "开始".
  void progressOpened(ProgressDialog* dialog);
  // The job's thread has finished and the progress dialog is gone.
  void jobFinished();

 private:
  void OpenProgress();
  void StartWorker();
  void WorkerFinished();
  void ReturnToShownBlock();
  void ShowSummary();
  // The answer to a stopped import's summary: its packs saved, kept or dropped.
  void AnswerStoppedImport(SummaryDialog::Answer answer);

  Session& session_;
  Browser& browser_;
  MainWindow& frame_;
  QPointer<ProgressDialog> progress_;
  std::unique_ptr<BatchWorker> worker_;
  std::atomic<bool> refreshQueued_{false};
  QTimer repaintTimer_;
  std::optional<BatchOutcome> lastOutcome_;
  // The job's messages, gathered for its summary while it runs.
  std::unique_ptr<JobReport> report_;
  QPointer<SummaryDialog> summary_;
  // Where the view was when the job started: it goes back there afterwards.
  int returnBlock_ = 0;
  int returnFrame_ = 0;
  // The blocks with a temporary pack when the job started: "放弃" leaves them.
  std::set<int> packsBefore_;
};

}  // namespace qv
