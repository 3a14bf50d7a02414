// The check of a batch job's settings that both front ends run before a job.
#include <string>

#include <gtest/gtest.h>

#include "model/batch_job_settings.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

TEST(BatchJobSettings, FolderAndRangeRefusalsInTheDialogsOrder) {
  TempDir dir;
  const std::filesystem::path folder = dir / "files";
  std::filesystem::create_directories(folder);
  WriteBytes(dir / "plain", {1});
  struct Case {
    std::filesystem::path folder;
    std::string start, end;
    const char* exportRefusal;
    const char* importRefusal;
  };
  const Case cases[] = {
      {folder, "1", "9", nullptr, nullptr},
      {folder, "", "9", kBatchRangeEmptyText, nullptr},
      {folder, "1", "", kBatchRangeEmptyText, nullptr},
      // A missing folder is told before an empty range.
      {dir / "missing", "", "", kBatchExportFolderMissingText, kBatchFolderInvalidText},
      {"", "1", "1", kBatchExportFolderMissingText, kBatchFolderInvalidText},
      {dir / "plain", "1", "1", kBatchExportFolderMissingText, kBatchFolderInvalidText},
  };
  for (const Case& c : cases) {
    for (const JobDirection direction : {JobDirection::Export, JobDirection::Import}) {
      BatchJobSettings settings;
      settings.direction = direction;
      settings.folder = c.folder;
      settings.range = ReadRangeFields(c.start, c.end);
      const JobCheck check = CheckBatchJob(settings, 20, RangeFit::Clamp);
      EXPECT_EQ(check.text, direction == JobDirection::Export ? c.exportRefusal : c.importRefusal)
          << c.folder << " [" << c.start << "," << c.end << "]";
      EXPECT_EQ(bool(check), check.text != nullptr);
    }
  }
}

// The same numbers, fitted as the export dialog does and refused as the command
// line does, for a file of 20 blocks.
TEST(BatchJobSettings, RangesAreFittedByTheDialogsRuleOrRefused) {
  TempDir dir;
  struct Case {
    int first, last;
    BlockRange clamped;
    JobCheck::Problem refused;
  } cases[] = {
      {1, 20, {1, 20}, JobCheck::None},
      {7, 7, {7, 7}, JobCheck::None},
      {5, 2, {5, 5}, JobCheck::RangeReversed},   // an end before the start: the start alone
      {0, 3, {1, 3}, JobCheck::FirstOutside},    // "abc" and "" read as 0
      {-3, 20, {20, 20}, JobCheck::FirstOutside},  // negative: beyond the file, read unsigned
      {99999, 99999, {20, 20}, JobCheck::FirstOutside},
      {1, 21, {1, 20}, JobCheck::LastOutside},
      {3, -1, {3, 20}, JobCheck::LastOutside},
      {3, 0, {3, 3}, JobCheck::LastOutside},
  };
  for (const Case& c : cases) {
    BatchJobSettings settings;
    settings.folder = dir.path();
    settings.range = BlockRange{c.first, c.last};
    BatchJobSettings refused = settings;
    EXPECT_FALSE(CheckBatchJob(settings, 20, RangeFit::Clamp)) << c.first << " " << c.last;
    EXPECT_EQ(settings.range, c.clamped) << c.first << " " << c.last;
    EXPECT_EQ(CheckBatchJob(refused, 20, RangeFit::Refuse).problem, c.refused) << c.first << " " << c.last;
    EXPECT_EQ(refused.range, (BlockRange{c.first, c.last})) << "refusing leaves the range as given";
  }
}

TEST(BatchJobSettings, TrailingSeparatorsGoButALoneSlashStays) {
  EXPECT_EQ(StripTrailingSeparators("/a/b//"), "/a/b");
  EXPECT_EQ(StripTrailingSeparators("/"), "/");
  EXPECT_EQ(StripTrailingSeparators("//"), "/");
  EXPECT_EQ(StripTrailingSeparators(""), "");
}

}  // namespace
}  // namespace qv::test
