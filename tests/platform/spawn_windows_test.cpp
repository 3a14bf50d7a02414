/*
 * Windows counterparts of the process tests. They use the argument probe as the child: it writes
 * its folder and its arguments to "out.txt" and exits or sleeps as told. The argument test adds a
 * non-ASCII working folder and arguments whose quoting depends on backslashes before quotes. The
 * timed test only checks that a stopped child did not succeed.
 */
#include <gtest/gtest.h>

#include "platform/spawn.h"
#include "platform/utf8_path.h"
#include "temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// `QV_ARGS_PROBE` is UTF-8 text, so it is turned into a path the same way as the other UTF-8
// names.
const std::filesystem::path kProbe = PathFromUtf8(QV_ARGS_PROBE);

TEST(ChildProcess, PassesArgumentsAsTheyAreInTheWorkingFolder) {
  test::TempDir dir;
  // The folder name contains non-ASCII characters and a blank, so both must survive as the working
  // folder.
  const auto folder = dir.path() / PathFromUtf8("工作 目录");
  std::filesystem::create_directories(folder);
  // Blanks, quotes, backslashes before quotes and at the end, empty and non-ASCII
  // arguments reach the program unchanged: the command line is quoted by the rules
  // its parser undoes.
  const std::vector<std::string> args = {"a b", "c\"d", "e\\\\f", "", "g\\", "h \\\"i\\\\\"", "\\\\", "贴图.bmp", "tab\there"};
  auto child = ChildProcess::Start(kProbe, args, folder);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait(10s));
  EXPECT_TRUE(child->status().Success());
  // The expected file is built the way the probe writes it: the folder and a newline, then each
  // argument followed by "|".
  std::string expected = PathToUtf8(folder) + "\n";
  for (const auto& a : args) expected += a + "|";
  EXPECT_EQ(test::ReadText(folder / "out.txt"), expected);
}

TEST(ChildProcess, ReportsExitCodeAndStopsOnTimeOut) {
  test::TempDir dir;
  auto failing = ChildProcess::Start(kProbe, {"--exit", "3"}, dir.path());
  ASSERT_TRUE(failing);
  ASSERT_TRUE(failing->Wait(10s));
  EXPECT_TRUE(failing->status().exited);
  EXPECT_EQ(failing->status().code, 3);
  EXPECT_FALSE(failing->status().Success());
  EXPECT_TRUE(failing->Wait(0ms));  // asking again keeps the status

  // The probe sleeps for 30000 milliseconds, far longer than the 50 ms wait.
  auto slow = ChildProcess::Start(kProbe, {"--sleep", "30000"}, dir.path());
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->Wait(50ms));
  EXPECT_TRUE(slow->running());
  slow->Stop();
  EXPECT_FALSE(slow->running());
  // On Windows the status is only checked for failure after `Stop`.
  EXPECT_FALSE(slow->status().Success());
}

TEST(ChildProcess, CannotStartMissingProgramOrFolder) {
  test::TempDir dir;
  EXPECT_FALSE(ChildProcess::Start(dir / "no-such-program.exe", {}));
  // The program exists here, so only the missing working folder makes `Start` fail.
  EXPECT_FALSE(ChildProcess::Start(kProbe, {}, dir / "no-such-folder"));
  test::WriteText(dir / "plain.exe", "not a program");
  EXPECT_FALSE(ChildProcess::Start(dir / "plain.exe", {}));
}

}  // namespace
}  // namespace qv
