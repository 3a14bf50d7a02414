// The folder conversion itself tells nothing: what the user is to be told comes
// back as statuses, in order, each about its folder or file.
#include "sound/folder_conversion.h"

#include <gtest/gtest.h>

#include "package/store.h"
#include "platform/utf8_path.h"
#include "recording_ui.h"
#include "vorbis_writer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FolderConversionReport, SaysWhatToTellInOrderAndShowsNothing) {
  test::TempFolder temp;
  const fs::path source = temp.path() / "in", destination = temp.path() / "out";
  fs::create_directories(source);
  fs::create_directories(destination);
  test::WriteBytes(source / "short.g1l", std::vector<std::uint8_t>(10, 0));  // too short: skipped
  test::RecordingUi ui;
  FileSystem files;
  Store store{ui, files, temp.path()};

  const FolderConversionResult result = ConvertFilesG1lToOgg(store, source, destination);
  EXPECT_TRUE(result.ran);
  ASSERT_EQ(result.report.size(), 2u);
  EXPECT_EQ(result.report[0].code, StatusCode::Failed);
  EXPECT_EQ(result.report[0].text, std::string(kFilesSkippedText) + "\nshort.g1l");
  EXPECT_EQ(result.report[1].code, StatusCode::Ok);
  EXPECT_EQ(result.report[1].text, kG1lFolderDoneText);
  EXPECT_EQ(result.report[1].subject, PathToUtf8(destination));
  EXPECT_EQ(result.report[1].caption, kProgramTitle);

  const FolderConversionResult missing = ConvertFilesOggToG1l(store, temp.path() / "none", destination, 0);
  EXPECT_FALSE(missing.ran);
  ASSERT_EQ(missing.report.size(), 1u);
  EXPECT_EQ(missing.report[0].code, StatusCode::Refused);
  EXPECT_EQ(missing.report[0].text, kSourceFolderInvalidText);
  EXPECT_EQ(missing.report[0].subject, PathToUtf8(temp.path() / "none"));

  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(ui.pickerTitles.empty());
}

}  // namespace
}  // namespace qv
