#include "shell/batch_worker.h"

#include "shell/progress_dialog.h"
#include "shell/package_view.h"
#include "shell/ui_thread_call.h"

namespace qv {

void GuiBatchController::RefreshDialog() {
  if (dialog_) dialog_->Refresh();
}

void GuiBatchController::LoadCurrentBlock() {
  CallOnUiThread([this] { view_.LoadCurrentBlock(); });
}

void GuiBatchController::ShowFrame() {
  CallOnUiThread([this] { view_.ShowFrame(); });
}

void GuiBatchController::StatusChanged() {
  // An import's statusLine is a plain string: the display reads it while the
  // worker waits. An export's text is made of atomics only.
  if (job_.mode == 1)
    CallOnUiThread([this] { RefreshDialog(); });
  else
    QueueRefresh();
}

void GuiBatchController::BarChanged() { QueueRefresh(); }

void GuiBatchController::QueueRefresh() {
  // Once per frame in an export: one queued refresh at a time is enough, since it
  // reads the counters as they are when it runs, and a few a second are all the
  // eye follows (each repaints the dialog). The last count is always shown.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRefresh_ < kRefreshInterval && job_.done < job_.total) return;
  if (refreshQueued_.exchange(true)) return;
  lastRefresh_ = now;
  // Not `this`: a late refresh may run after the worker and its controller are gone.
  std::atomic<bool>* queued = &refreshQueued_;
  PostToUiThread([queued, dialog = dialog_] {
    queued->store(false);
    if (dialog) dialog->Refresh();
  });
}

void GuiBatchController::VisitBlocks(int first, int last, const std::function<void(int)>& visit) {
  // A hand-off to the user-interface thread and back costs about as much as loading
  // a small block, so the blocks are visited there in runs of kVisitSlice; between
  // runs the thread serves its events ("中止", the progress display, painting).
  int next = first;
  while (next <= last) {
    CallOnUiThread([&] {
      const auto until = std::chrono::steady_clock::now() + kVisitSlice;
      do {
        visit(next++);
      } while (next <= last && std::chrono::steady_clock::now() < until);
    });
  }
}

void GuiBatchController::OpenSelectedFile() {
  PackageView* view = &view_;
  PostToUiThread([view] { view->OpenSelectedFile(); });
}

BatchWorker::BatchWorker(Browser& browser, PackageView& view, ProgressDialog& dialog,
                         std::atomic<bool>& refreshQueued, JobReport* report, QObject* parent)
    : QThread(parent),
      browser_(browser),
      dialog_(dialog),
      controller_(browser.session().batch, view, dialog, refreshQueued, report) {}

void BatchWorker::run() { RunBatchJob(); }

void BatchWorker::RunBatchJob() {
  outcome_ = qv::RunBatchJob(browser_.model(), controller_);
  // The display ends on the job's last state, whichever refreshes were skipped.
  CallOnUiThread([this] {
    dialog_.Refresh();
    dialog_.Finish();
  });
}

}  // namespace qv
