// The job settings' checks that both front ends run before a job.
#include <string>

#include <gtest/gtest.h>

#include "batch/batch_procedures.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

// Runs CheckExportJob and CheckImportJob over a table of folder and range settings, expecting null
// when a job is accepted and otherwise the exact refusal text, then checks that
// StripTrailingSeparators trims trailing slashes but keeps a root slash.
TEST(BatchJobSettings, FolderAndRangeRefusalsInTheDialogsOrder) {
  TempDir dir;
  const std::string folder = (dir / "files").string();
  std::filesystem::create_directories(folder);
  // A regular file, so the last case shows that an existing path which is not a folder is refused
  // like a missing one.
  WriteBytes(dir / "plain", {1});
  struct Case {
    std::string folder, start, end;
    const char* exportRefusal;
    const char* importRefusal;
  };
  const Case cases[] = {
      {folder, "1", "9", nullptr, nullptr},
      {folder, "", "9", kBatchRangeEmptyText, nullptr},
      {folder, "1", "", kBatchRangeEmptyText, nullptr},
      // A missing folder is told before an empty range.
      {(dir / "missing").string(), "", "", kBatchExportFolderMissingText, kBatchFolderInvalidText},
      {"", "1", "1", kBatchExportFolderMissingText, kBatchFolderInvalidText},
      {(dir / "plain").string(), "1", "1", kBatchExportFolderMissingText, kBatchFolderInvalidText},
  };
  for (const Case& c : cases) {
    BatchJob job;
    job.folder = c.folder;
    job.rangeStartText = c.start;
    job.rangeEndText = c.end;
    // EXPECT_EQ on const char* compares pointers, so the check must return this exact constant,
    // not an equal string.
    EXPECT_EQ(CheckExportJob(job), c.exportRefusal) << c.folder << " [" << c.start << "," << c.end << "]";
    EXPECT_EQ(CheckImportJob(job), c.importRefusal) << c.folder;
  }
}

TEST(BatchJobSettings, TrailingSeparatorsGoButALoneSlashStays) {
  EXPECT_EQ(StripTrailingSeparators("/a/b//"), "/a/b");
  EXPECT_EQ(StripTrailingSeparators("/"), "/");
  // Collapses to "/" rather than "", so a root path never becomes empty.
  EXPECT_EQ(StripTrailingSeparators("//"), "/");
  EXPECT_EQ(StripTrailingSeparators(""), "");
}

}  // namespace
}  // namespace qv::test
