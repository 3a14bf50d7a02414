#include "batch/direct_batch_controller.h"

#include "batch/batch_procedures.h"
#include "text/translate.h"

namespace qv {

void DirectBatchController::OpenSelectedFile() {
  model_.CheckRunningGame();
  if (const char* text = model_.Open()) model_.session().ui().Tell(text);
  if (model_.session().open.blockCount >= 1) model_.LoadCurrentBlock();
}

void DirectBatchController::ReportProgress() {
  if (!progress_) return;
  const Session& session = model_.session();
  const BatchJob& job = session.batch;
  if (job.mode == 1) {
    const int block = session.open.currentBlock;
    progress_->Report(std::uint64_t(block), std::uint64_t(session.open.blockCount),
                      BatchStatusText(job) + Tr("  数据块 ") + std::to_string(block) + "/" +
                          std::to_string(session.open.blockCount));
  } else {
    progress_->Report(std::uint64_t(job.done.load()), std::uint64_t(job.total.load()), BatchStatusText(job));
  }
}

}  // namespace qv
