// A batch job as the user describes it, in types: which way, pictures or sounds,
// the folder, the blocks, the format, the pack mode. Both front ends fill one (the
// windows from their dialog's fields, the command line from its arguments) and
// check it with CheckBatchJob, then write it into the session's BatchJob record
// (ApplyBatchJob) before the job runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "package/package_rewrite.h"

namespace qv {

class Session;

// Texts of the job dialogs' refusals (OK boxes with kProgramTitle as caption).
inline constexpr char kBatchFolderInvalidText[] = "非法路径！\n ";
inline constexpr char kBatchExportFolderMissingText[] = "该路径文件夹不存在，请手动创建！\n ";
inline constexpr char kBatchRangeEmptyText[] = "序号不能为空！\n ";

// Blocks first … last, both included, 1-based.
struct BlockRange {
  int first = 1;
  int last = 1;
  friend bool operator==(const BlockRange&, const BlockRange&) = default;
};

enum class JobDirection { Export, Import };
enum class JobMedia { Pictures, Sounds };
// RewritePackages' strategy (ToolSettings::packMode holds its number).
enum class PackMode { Full = kPackModeFull, Append = kPackModeAppend };

struct BatchJobSettings {
  JobDirection direction = JobDirection::Export;
  JobMedia media = JobMedia::Pictures;
  // Trailing separators dropped (StripTrailingSeparators) before it is made a path.
  std::filesystem::path folder;
  // Export: the blocks as given; nullopt when the dialog had an empty range field.
  // Import: unused (every block of the file).
  std::optional<BlockRange> range;
  // Export: the files' extension ("bmp", "png", "tga", "dds"; "ogg", "wav"); empty
  // keeps the job's current one.
  std::string format;
  // Import: the strategy of the closing save; nullopt keeps the settings file's.
  std::optional<PackMode> packMode;
};

// What a range that does not fit the file becomes.
enum class RangeFit {
  // The export dialog's rule: a first block of 0 is block 1; a block past the file
  // is its last block, compared unsigned, so a negative one too; an end before the
  // start is the start. Never refused.
  Clamp,
  // The command line's: a block outside 1 … blockCount, or a first block past the
  // last, is refused.
  Refuse,
};

struct JobCheck {
  enum Problem {
    None,
    FolderMissing,  // text: kBatchFolderInvalidText (import), kBatchExportFolderMissingText (export)
    RangeEmpty,     // text: kBatchRangeEmptyText
    FirstOutside,   // range->first is no block of the file
    LastOutside,    // range->last is no block of the file
    RangeReversed,  // range->first > range->last
  };
  Problem problem = None;
  const char* text = nullptr;  // the dialogs' text of record; nullptr for None and the range faults
  explicit operator bool() const { return problem != None; }
};

// Checks `settings` for a file of `blockCount` (>= 1) blocks, in the dialogs' order:
// the folder (it must be an existing folder; a plain file is refused too), then an
// export's range: empty, then (Refuse) the first block, the last block, their
// order. With Clamp an export's range is fitted in place (RangeFit::Clamp), also
// when the folder is refused, and only the folder and an empty range are refused.
// Reads the file system only to look the folder up. Any thread.
JobCheck CheckBatchJob(BatchJobSettings& settings, int blockCount, RangeFit fit);

// Writes `settings` into session.batch (mode, soundJob, folder, and for an export
// its range when there is one and its format when given) and an import's pack mode
// into session.settings. Called at every confirmation, checked or not, since the
// dialogs keep the choice of pictures or sounds and the folder also after a
// refusal.
void ApplyBatchJob(const BatchJobSettings& settings, Session& session);

// The export dialog's two range fields read as numbers (leading blanks, one sign,
// digits up to the first other character; no digits read as 0); nullopt when
// either is empty.
std::optional<BlockRange> ReadRangeFields(const std::string& start, const std::string& end);

// The folder as the job dialogs keep it: trailing separators dropped while at
// least two characters remain, so "/" stays "/".
std::string StripTrailingSeparators(std::string folder);

}  // namespace qv
