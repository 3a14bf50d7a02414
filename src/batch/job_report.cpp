/*
 * Gathers a batch job's messages into causes, each with the places it was told at, and builds the
 * end-of-job summary from them. ShowMessage files each message under the place last given to
 * SetPlace, so the job sets the place before telling about it; SetPlace also records the job files
 * named. SummarizeJob reads both through copying getters, and for an import lists the folder to
 * find job files of the job's kind never named.
 */
#include "batch/job_report.h"

#include <algorithm>

#include "batch/batch_procedures.h"
#include "platform/files.h"
#include "text/translate.h"

namespace qv {
namespace {

// True when `name` is "%.8d_%.5d." and an extension a batch job reads or writes.
bool IsJobFileName(const std::string& name) {
  // Fixed layout: eight digits, '_' at 8, five digits, '.' at 14; at least one extension character
  // makes 16.
  if (name.size() < 16 || name[8] != '_' || name[14] != '.') return false;
  for (std::size_t i = 0; i < 14; ++i)
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  const std::string extension = name.substr(15);
  // Only the first five entries of each list are compared, and null entries are passed over.
  for (const auto* list : {kBatchPictureExtensions, kBatchSoundExtensions})
    for (std::size_t i = 0; i < 5; ++i)
      if (list[i] && extension == list[i]) return true;
  return false;
}

// The extensions of one kind of job.
bool HasExtensionOf(const std::string& name, bool sounds) {
  // Callers check the name with IsJobFileName first, so the first '.' is the one at 14.
  const std::string extension = name.substr(name.find('.') + 1);
  for (const char* e : sounds ? kBatchSoundExtensions : kBatchPictureExtensions)
    if (e && extension == e) return true;
  return false;
}

}  // namespace

void JobReport::ShowMessage(const std::string& text, const std::string& caption) {
  // The program's own caption adds nothing; another one is part of the cause.
  const std::string cause = caption == kProgramTitle || caption.empty() ? Tr(text) : Tr(caption) + ": " + Tr(text);
  std::lock_guard lock(mutex_);
  // Identical texts share one Cause, which keeps the position of its first coming; a repeat only
  // adds a place.
  auto it = std::find_if(causes_.begin(), causes_.end(), [&](const Cause& c) { return c.text == cause; });
  if (it == causes_.end()) it = causes_.insert(causes_.end(), Cause{cause, {}});
  it->places.push_back(place_);
}

void JobReport::SetPlace(const std::string& place) {
  std::lock_guard lock(mutex_);
  place_ = place;
  if (IsJobFileName(place)) filesRead_.insert(place);
}

std::vector<JobReport::Cause> JobReport::causes() const {
  std::lock_guard lock(mutex_);
  return causes_;
}

std::set<std::string> JobReport::filesRead() const {
  std::lock_guard lock(mutex_);
  return filesRead_;
}

JobSummary SummarizeJob(const BatchJob& job, const BatchOutcome& outcome, const JobReport& report,
                        FileSystem& files) {
  JobSummary s;
  s.import = job.mode == 1;
  s.sounds = job.soundJob;
  s.cancelled = outcome.cancelled;
  s.refused = report.causes();
  if (s.import) {
    s.written = outcome.framesReplaced;
    s.saved = outcome.saved;
    s.nothingToSave = outcome.nothingToSave;
    s.packageChanged = outcome.packageChanged;
    const std::set<std::string> read = report.filesRead();
    std::vector<std::string> names = files.ListFolder(job.folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (IsJobFileName(name) && HasExtensionOf(name, s.sounds) && !read.count(name)) s.skipped.push_back(name);
    s.skippedCount = int(s.skipped.size());
  } else {
    s.written = outcome.filesWritten;
    // Blocks the range still held when "中止" stopped the loading.
    const int last = job.lastBlock, first = job.firstBlock + outcome.blocksVisited;
    if (outcome.cancelled && first <= last) {
      s.skippedCount = last - first + 1;
      s.skipped.push_back(first == last ? BlockPlace(first) : BlockPlace(first) + " – " + std::to_string(last));
    }
  }
  return s;
}

std::string SummaryHeadline(const JobSummary& summary) {
  std::size_t refused = 0;
  // Refusals count every time a cause was told, not the number of distinct causes.
  for (const auto& cause : summary.refused) refused += cause.places.size();
  // English: "Written %d, skipped %d, refused %d"
  return Tr("写入 ") + std::to_string(summary.written) + Tr("，跳过 ") + std::to_string(summary.skippedCount) + Tr("，拒绝 ") +
         std::to_string(refused);
}

}  // namespace qv
