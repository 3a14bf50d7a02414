/*
 * Tests `ChildProcess` on POSIX, using `/bin/sh` and `/bin/sleep` as children. It covers passing
 * arguments and a working folder unchanged, reading an exit code, time-outs and `Stop`, start
 * failures, and the destructor stopping and reaping a running child.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>

#include <csignal>

#include "temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, PassesArgumentsAsTheyAreInTheWorkingFolder) {
  test::TempDir dir;
  // No shell of ours: blanks, quotes and backslashes reach the program unchanged.
  auto child = ChildProcess::Start("/bin/sh",
                                   {"-c", "pwd > out.txt; printf '%s|' \"$@\" >> out.txt", "sh",
                                    "a b", "c\"d", "e\\\\f", ""},
                                   dir.path());
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait(10s));
  EXPECT_TRUE(child->status().Success());
  // `pwd` is expected to print the resolved folder, so the temporary path is made canonical before
  // the comparison.
  auto canonical = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(test::ReadText(dir / "out.txt"), canonical + "\na b|c\"d|e\\\\f||");
}

TEST(ChildProcess, ReportsExitCodeAndStopsOnTimeOut) {
  auto failing = ChildProcess::Start("/bin/sh", {"-c", "exit 3"});
  ASSERT_TRUE(failing);
  ASSERT_TRUE(failing->Wait(10s));
  EXPECT_TRUE(failing->status().exited);
  EXPECT_EQ(failing->status().code, 3);
  EXPECT_FALSE(failing->status().Success());
  EXPECT_TRUE(failing->Wait(0ms));  // asking again keeps the status

  auto slow = ChildProcess::Start("/bin/sleep", {"30"});
  ASSERT_TRUE(slow);
  // At the time-out `Wait` returns false and leaves the child running.
  EXPECT_FALSE(slow->Wait(50ms));
  EXPECT_TRUE(slow->running());
  slow->Stop();
  EXPECT_FALSE(slow->running());
  EXPECT_FALSE(slow->status().exited);
  // After `Stop` the child counts as killed by a signal rather than exited.
  EXPECT_EQ(slow->status().signal, SIGKILL);
}

TEST(ChildProcess, CannotStartMissingProgramOrFolder) {
  test::TempDir dir;
  // A missing program, a missing working folder and a file that is not a program each make `Start`
  // return an empty result.
  EXPECT_FALSE(ChildProcess::Start(dir / "no-such-program", {}));
  EXPECT_FALSE(ChildProcess::Start("/bin/true", {}, dir / "no-such-folder"));
  test::WriteText(dir / "plain.txt", "not a program");
  EXPECT_FALSE(ChildProcess::Start(dir / "plain.txt", {}));
}

TEST(ChildProcess, DestructorStopsARunningChild) {
  int pid;
  {
    auto child = ChildProcess::Start("/bin/sleep", {"30"});
    ASSERT_TRUE(child);
    // The id is kept so that it can still be checked after the destructor has run.
    pid = child->pid();
  }
  // Reaped: the id no longer names a child of ours.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace qv
