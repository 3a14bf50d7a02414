// What a batch job told, gathered for one summary at its end instead of one box
// per message: each cause (a message's text) with the places it was told about (a
// job file's name, "数据块 n", or nothing for the job as a whole), and the job
// files the job read.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model/batch_job.h"
#include "platform/ui.h"

namespace qv {

struct BatchOutcome;
class FileSystem;

// A Ui that keeps every message (ShowMessage) instead of showing it; questions and
// pickers go on to `passOn`. Thread-safe: the job tells from its worker thread and
// from the user-interface thread, one at a time.
class JobReport final : public Ui {
 public:
  explicit JobReport(Ui& passOn) : passOn_(passOn) {}

  void ShowMessage(const std::string& text, const std::string& caption) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    return passOn_.AskYesNo(text, caption);
  }
  std::optional<std::string> PickFolder(const std::string& title) override { return passOn_.PickFolder(title); }

  // What the messages told from now on are about (BatchController::PlaceChanged).
  // A place that names a job file is remembered as read.
  void SetPlace(const std::string& place);

  struct Cause {
    std::string text;                 // the message as it would have been shown
    std::vector<std::string> places;  // one per time told, in order; "" for the job
  };
  std::vector<Cause> causes() const;
  std::set<std::string> filesRead() const;

 private:
  Ui& passOn_;
  mutable std::mutex mutex_;
  std::string place_;
  std::vector<Cause> causes_;  // in order of first coming
  std::set<std::string> filesRead_;
};

// The summary of a job: how many files (export) or frames (import) were written,
// what was skipped and what was refused, by cause.
struct JobSummary {
  bool import = false;
  bool sounds = false;
  int written = 0;
  // Export: the blocks of the range not loaded after "中止" (one line, "数据块 a – b");
  // import: the job files in the folder that no frame of the file took.
  std::vector<std::string> skipped;
  int skippedCount = 0;  // blocks (export) or files (import)
  std::vector<JobReport::Cause> refused;
  bool cancelled = false;
  bool saved = true;          // import: the closing save reached the game's files
  bool nothingToSave = false;  // import
  bool packageChanged = false;  // import: another Save changed the index meanwhile; nothing kept
};

// Sums up a finished job: `job` as it ran (mode, folder, range), `outcome` its
// result, `report` what it told; `files` lists an import's folder.
JobSummary SummarizeJob(const BatchJob& job, const BatchOutcome& outcome, const JobReport& report,
                        FileSystem& files);

// The summary's title line, as "写入 3，跳过 1，拒绝 2" (written, skipped, refused).
std::string SummaryHeadline(const JobSummary& summary);

}  // namespace qv
