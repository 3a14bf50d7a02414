// The worker thread of a batch job and the controller through which it asks the
// user-interface thread to load and show blocks.
#pragma once

#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>

#include "batch/batch_procedures.h"
#include "batch/job_report.h"
#include "presenter/browser.h"

namespace qv {

class ProgressDialog;
class PackageView;

// BatchController of the windowed program, called on the worker thread, and on
// the user-interface thread within VisitBlocks, which runs an export's visits
// there, a run of blocks per hand-off. Loading, showing and an import's status
// text are handed to the view and the progress dialog and waited for
// (CallOnUiThread, which runs at once on that thread). The export's counter and the bar only read
// atomics, so they are queued without waiting, at most one refresh at a time
// (`refreshQueued`, which must outlive every queued refresh) and one per
// kRefreshInterval until the count reaches the total; the worker shows the final
// state when the job ends. The reopening at the end of an import is posted.
class GuiBatchController : public BatchController {
 public:
  // `report` (may be null) learns the places of the job's messages.
  GuiBatchController(BatchJob& job, PackageView& view, ProgressDialog& dialog, std::atomic<bool>& refreshQueued,
                     JobReport* report)
      : job_(job), view_(view), dialog_(&dialog), refreshQueued_(refreshQueued), report_(report) {}

  void LoadCurrentBlock() override;
  void ShowFrame() override;
  void StatusChanged() override;
  void BarChanged() override;
  void OpenSelectedFile() override;
  void VisitBlocks(int first, int last, const std::function<void(int)>& visit) override;
  void PlaceChanged(const std::string& place) override {
    if (report_) report_->SetPlace(place);
  }

 private:
  // The progress dialog shows the job's state (it may be gone when a queued
  // refresh runs late). User-interface thread.
  void RefreshDialog();
  void QueueRefresh();

  static constexpr std::chrono::milliseconds kRefreshInterval{40};
  static constexpr std::chrono::milliseconds kVisitSlice{20};

  BatchJob& job_;
  PackageView& view_;
  // Made on the user-interface thread, read there only.
  QPointer<ProgressDialog> dialog_;
  std::atomic<bool>& refreshQueued_;
  JobReport* report_;
  // Of the thread that runs the job's calls at the time (handed over with them).
  std::chrono::steady_clock::time_point lastRefresh_{};
};

// One batch job on its own thread. Everything it is given must outlive it; the
// view, the dialog and the session belong to the user-interface thread, which
// must keep running its event loop until the thread has finished (the worker waits
// for it).
//
// No Q_OBJECT of its own: the thread's last steps (the finished signal) then run
// only in Qt's code, after the last hand-off.
class BatchWorker : public QThread {
 public:
  BatchWorker(Browser& browser, PackageView& view, ProgressDialog& dialog, std::atomic<bool>& refreshQueued,
              JobReport* report, QObject* parent = nullptr);

  // What the job did; read it once the thread has finished.
  const BatchOutcome& outcome() const { return outcome_; }

 protected:
  void run() override;

 private:
  // The thread's entry: the procedure chosen by the job's mode and soundJob, then
  // the progress dialog refreshed and closed with the OK result.
  void RunBatchJob();

  Browser& browser_;
  ProgressDialog& dialog_;
  GuiBatchController controller_;
  BatchOutcome outcome_;
};

}  // namespace qv
