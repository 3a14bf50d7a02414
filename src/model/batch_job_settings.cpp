/*
 * Checks a batch job as the user described it and copies it into the session's batch record.
 * CheckBatchJob may first clamp an export's range in place. It then refuses a folder that is not
 * an existing directory, and for an export a missing range; under Refuse it also refuses a block
 * outside the file or a reversed pair. ApplyBatchJob writes the fields whatever the check said.
 * ReadRangeFields and StripTrailingSeparators turn dialog text into the range and the folder.
 */
#include "model/batch_job_settings.h"

#include <algorithm>
#include <system_error>

#include "model/number_text.h"
#include "model/session.h"

namespace qv {
namespace {

bool IsExistingFolder(const std::filesystem::path& path) {
  // An empty path is refused without asking the file system; the error_code overload turns a
  // failed lookup into "not a folder" instead of an exception.
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Compared unsigned: a number that reads as negative lies beyond every block.
BlockRange ClampRange(BlockRange range, int blockCount) {
  // Example with blockCount 10: {0, -3} gives a = 0, so first is 1; b = 4294967293, so last is 10.
  // {5, 2} gives last = first = 5.
  const unsigned a = unsigned(range.first);
  const unsigned b = unsigned(range.last);
  const int first = a == 0 ? 1 : int(std::min(a, unsigned(blockCount)));
  const int last = b < unsigned(first) ? first : int(std::min(b, unsigned(blockCount)));
  return {first, last};
}

}  // namespace

JobCheck CheckBatchJob(BatchJobSettings& settings, int blockCount, RangeFit fit) {
  const bool import = settings.direction == JobDirection::Import;
  // Fitted whatever else is refused: the dialog keeps what it read.
  if (!import && settings.range && fit == RangeFit::Clamp) *settings.range = ClampRange(*settings.range, blockCount);
  if (!IsExistingFolder(settings.folder))
    return {JobCheck::FolderMissing, import ? kBatchFolderInvalidText : kBatchExportFolderMissingText};
  if (import) return {};
  if (!settings.range) return {JobCheck::RangeEmpty, kBatchRangeEmptyText};
  const BlockRange& range = *settings.range;
  // For blockCount >= 1 a clamped range always passes these three tests, so they refuse only under
  // Refuse.
  if (range.first < 1 || range.first > blockCount) return {JobCheck::FirstOutside};
  if (range.last < 1 || range.last > blockCount) return {JobCheck::LastOutside};
  if (range.first > range.last) return {JobCheck::RangeReversed};
  return {};
}

void ApplyBatchJob(const BatchJobSettings& settings, Session& session) {
  BatchJob& job = session.batch;
  job.mode = settings.direction == JobDirection::Import ? 1 : 0;
  job.soundJob = settings.media == JobMedia::Sounds ? 1 : 0;
  job.folder = settings.folder;
  if (settings.direction == JobDirection::Import) {
    if (settings.packMode) session.settings.packMode = int(*settings.packMode);
    return;
  }
  if (settings.range) {
    job.firstBlock = settings.range->first;
    job.lastBlock = settings.range->last;
  }
  // The format replaces the extension of the media just chosen; the other media's extension keeps
  // its old value.
  if (!settings.format.empty()) (job.soundJob ? job.soundExtension : job.pictureExtension) = settings.format;
}

std::optional<BlockRange> ReadRangeFields(const std::string& start, const std::string& end) {
  if (start.empty() || end.empty()) return std::nullopt;
  // A field with no digits reads as 0, which Clamp turns into block 1.
  return BlockRange{ReadNumber(start), ReadNumber(end)};
}

// The size >= 2 bound keeps a lone root separator: "/data//" becomes "/data", and "/" stays "/".
std::string StripTrailingSeparators(std::string folder) {
#ifdef _WIN32
  // Windows writes its own separator, and takes '/' as one too.
  while (folder.size() >= 2 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
#else
  while (folder.size() >= 2 && folder.back() == '/') folder.pop_back();
#endif
  return folder;
}

}  // namespace qv
