// The command line's BatchController: every request done at once on the model.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "batch/batch_controller.h"
#include "model/package_model.h"
#include "platform/progress.h"

namespace qv {

// Runs every request at once on the model on the calling thread, which owns it:
// the command line. Nothing is shown: ShowFrame does nothing, a load decodes
// nothing, and the open at the end of an import is the model's (the game check,
// the file read afresh, block 1 loaded). `progress` (may be null) is told at each
// StatusChanged and BarChanged: an export's frames done of its total, labelled
// with BatchStatusText; an import's current block of the file's, labelled with
// BatchStatusText and "  数据块 n/N". The job's cancel flag stays the way to stop it.
class DirectBatchController : public BatchController {
 public:
  using Place = std::function<void(const std::string&)>;

  explicit DirectBatchController(PackageModel& model, Progress* progress = nullptr, Place place = {})
      : model_(model), progress_(progress), place_(std::move(place)) {}

  void LoadCurrentBlock() override { model_.LoadCurrentBlock(); }
  void LoadCurrentBlockRead(BlockTree&& read) override { model_.LoadCurrentBlock(&read); }
  void ShowFrame() override {}
  bool ShowsLoadedBlock() const override { return false; }
  void StatusChanged() override { ReportProgress(); }
  void BarChanged() override { ReportProgress(); }
  void OpenSelectedFile() override;
  void PlaceChanged(const std::string& place) override {
    if (place_) place_(place);
  }

 private:
  void ReportProgress();

  PackageModel& model_;
  Progress* progress_;
  Place place_;
};

}  // namespace qv
