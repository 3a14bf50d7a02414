// The command line's BatchController: every request done at once on the model.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "batch/batch_controller.h"
#include "model/package_model.h"

namespace qv {

// Runs every request at once on the model on the calling thread, which owns it:
// the command line. Nothing is shown: ShowFrame does nothing, a load decodes
// nothing, and the open at the end of an import is the model's (the game check,
// the file read afresh, block 1 loaded). `progress` (may be empty) is called for
// StatusChanged and BarChanged.
class DirectBatchController : public BatchController {
 public:
  enum class Change { Status, Bar };
  using Progress = std::function<void(Change)>;

  using Place = std::function<void(const std::string&)>;

  explicit DirectBatchController(PackageModel& model, Progress progress = {}, Place place = {})
      : model_(model), progress_(std::move(progress)), place_(std::move(place)) {}

  void LoadCurrentBlock() override { model_.LoadCurrentBlock(); }
  void LoadCurrentBlockRead(BlockTree&& read) override { model_.LoadCurrentBlock(&read); }
  void ShowFrame() override {}
  bool ShowsLoadedBlock() const override { return false; }
  void StatusChanged() override {
    if (progress_) progress_(Change::Status);
  }
  void BarChanged() override {
    if (progress_) progress_(Change::Bar);
  }
  void OpenSelectedFile() override;
  void PlaceChanged(const std::string& place) override {
    if (place_) place_(place);
  }

 private:
  PackageModel& model_;
  Progress progress_;
  Place place_;
};

}  // namespace qv
