#include "shell/batch_commands.h"

#include "shell/batch_worker.h"
#include "shell/batch_export_dialog.h"
#include "shell/batch_import_dialog.h"
#include "shell/progress_dialog.h"
#include "shell/main_window.h"
#include "shell/qt_host.h"
#include "shell/package_view.h"
#include "shell/summary_dialog.h"
#include "sound/folder_conversion.h"
#include "sound/sound_leaf.h"

namespace qv {

BatchCommands::BatchCommands(Browser& browser, MainWindow& frame)
    : QObject(&frame), session_(browser.session()), browser_(browser), frame_(frame) {
  // While a job runs the main window is painted a few times a second instead of
  // once per block: painting the whole window for each of thousands of blocks
  // would cost more than loading them.
  repaintTimer_.setInterval(200);
  connect(&repaintTimer_, &QTimer::timeout, this, [this] {
    frame_.view()->ShowPending();
    frame_.setUpdatesEnabled(true);
    frame_.repaint();
    frame_.setUpdatesEnabled(false);
  });
}

BatchCommands::~BatchCommands() {
  if (worker_) worker_->wait();
}

void BatchCommands::Run(Command command) {
  switch (command) {
    case Command::BatchImport: BatchImport(); break;
    case Command::BatchExport: BatchExport(); break;
    case Command::BatchG1lToOgg: ConvertG1lToOgg(); break;
    case Command::BatchOggToG1l: ConvertOggToG1l(); break;
    default: break;
  }
}

void BatchCommands::BatchImport() {
  // One job at a time; the job reads the open file, so one must be open.
  if (Active() || !session_.open.fileOpen || session_.open.blockCount < 1) return;
  // From here until the import ends (or the dialog is cancelled) the tree keeps
  // the open file.
  session_.open.busy = true;
  BatchImportDialog dialog(session_, frame_.host(), &frame_);
  if (dialog.exec() != QDialog::Accepted) {
    session_.open.busy = false;
    return;
  }
  OpenProgress();
}

void BatchCommands::BatchExport() {
  if (Active() || !session_.open.fileOpen || session_.open.blockCount < 1) return;
  BatchExportDialog dialog(session_, frame_.host(), &frame_);
  if (dialog.exec() != QDialog::Accepted) return;
  OpenProgress();
}

void BatchCommands::ConvertG1lToOgg() { ConvertFolderG1lToOgg(session_.store); }

void BatchCommands::ConvertOggToG1l() {
  ConvertFolderOggToG1l(session_.store, LoopValueForBlock(std::uint32_t(session_.open.currentBlock.load())));
}

void BatchCommands::OpenProgress() {
  PrepareBatchJob(session_);
  auto* dialog = new ProgressDialog(session_.batch, &frame_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Modal to the main window: the worker reads the loaded block, so the user must
  // not navigate, open another file or start another job meanwhile.
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &ProgressDialog::startPressed, this, &BatchCommands::StartWorker);
  progress_ = dialog;
  dialog->show();
  emit progressOpened(dialog);
}

void BatchCommands::StartWorker() {
  if (worker_ || !progress_) return;
  returnBlock_ = session_.open.currentBlock;
  returnFrame_ = session_.open.currentFrame;
  packsBefore_ = browser_.model().ExistingTempPacks();
  report_ = std::make_unique<JobReport>(frame_.host());
  frame_.host().DivertMessages(report_.get());
  worker_ = std::make_unique<BatchWorker>(browser_, *frame_.view(), *progress_, refreshQueued_, report_.get());
  connect(worker_.get(), &QThread::finished, this, &BatchCommands::WorkerFinished, Qt::QueuedConnection);
  frame_.setUpdatesEnabled(false);
  repaintTimer_.start();
  worker_->start(QThread::NormalPriority);
}

void BatchCommands::WorkerFinished() {
  if (!worker_) return;
  worker_->wait();
  repaintTimer_.stop();
  lastOutcome_ = worker_->outcome();
  worker_.reset();
  progress_ = nullptr;
  // No job runs any more: the last picture request is carried out.
  frame_.view()->ShowPending();
  frame_.setUpdatesEnabled(true);
  // The import's closing open has run (it was queued before the thread ended);
  // from here messages are boxes again.
  frame_.host().DivertMessages(nullptr);
  ReturnToShownBlock();
  ShowSummary();
  frame_.UpdateCommandUI();
  emit jobFinished();
}

void BatchCommands::ReturnToShownBlock() {
  OpenState& open = session_.open;
  if (!open.fileOpen || returnBlock_ < 1 || returnBlock_ > open.blockCount) return;
  if (open.currentBlock != returnBlock_) {
    // The job left nothing modified in memory: an import saved or kept its packs,
    // an export changes nothing.
    if (!browser_.SaveCurrentTempPack()) return;
    open.currentBlock = returnBlock_;
    frame_.view()->LoadCurrentBlock();
  }
  if (returnFrame_ >= 1 && returnFrame_ <= open.frameCount && open.currentFrame != returnFrame_) {
    open.currentFrame = returnFrame_;
    frame_.view()->ShowFrame();
  }
}

void BatchCommands::ShowSummary() {
  if (!report_ || !lastOutcome_) return;
  const JobSummary summary = SummarizeJob(session_.batch, *lastOutcome_, *report_, session_.files());
  report_.reset();
  if (summary_) summary_->close();
  // A stopped import whose frames wait in packs asks what becomes of them, as
  // closing the window with edits does.
  const bool offerSave = summary.import && summary.cancelled && !summary.packageChanged &&
                         lastOutcome_->blocksChanged > 0 && session_.open.fileOpen;
  auto* dialog = new SummaryDialog(summary, &frame_, offerSave);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (offerSave) connect(dialog, &SummaryDialog::answered, this, &BatchCommands::AnswerStoppedImport);
  summary_ = dialog;
  dialog->show();
}

void BatchCommands::AnswerStoppedImport(SummaryDialog::Answer answer) {
  // Another job or a closed file meanwhile: the packs are no longer this job's to decide.
  if (Active() || !session_.open.fileOpen) return;
  if (answer == SummaryDialog::Answer::Save) {
    browser_.Save();
  } else if (answer == SummaryDialog::Answer::Drop) {
    // Only the packs the stopped run made; edits from before it stay.
    PackageModel& model = browser_.model();
    const std::set<int> now = model.ExistingTempPacks();
    for (const int n : now) {
      if (packsBefore_.count(n)) continue;
      session_.files().Remove(model.TempPackOf(n));
      model.NoteTempPack(n, session_.files().Exists(model.TempPackOf(n)));
    }
    // The shown block may have come from a dropped pack.
    frame_.view()->LoadCurrentBlock();
    if (session_.open.currentFrame >= 1) frame_.view()->ShowFrame();
  }
  frame_.UpdateCommandUI();
}

}  // namespace qv
