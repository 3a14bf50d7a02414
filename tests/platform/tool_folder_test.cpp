/*
 * Tests how the tool folder is chosen and checked. A "--tool-folder" option, given either split or
 * joined, replaces the executable's folder and is made absolute. The user-data folder comes from
 * APPDATA on Windows or from the XDG rules elsewhere, with environment variables set per case by
 * `EnvironmentValue` and put back afterwards. `CanCreateFilesIn` accepts a writable folder without
 * leaving a file behind, and refuses a missing folder or a plain file.
 */
#include "platform/tool_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"
#include "temp_dir.h"

namespace qv {
namespace {

TEST(ToolFolder, CommandLineOverridesExecutableFolder) {
  // The test program's own folder is writable and not an installed program's.
  const char* plain[] = {"prog"};
  EXPECT_EQ(ResolveToolFolder(1, plain), ExecutableFolder());
  EXPECT_TRUE(std::filesystem::exists(ExecutableFolder()));
  // The option may follow other arguments, with its value in the next argument.
  const char* split[] = {"prog", "info", "--tool-folder", "/opt/q"};
  EXPECT_EQ(ResolveToolFolder(4, split), std::filesystem::absolute("/opt/q"));
  const char* joined[] = {"prog", "--tool-folder=/opt/r"};
  EXPECT_EQ(ResolveToolFolder(2, joined), std::filesystem::absolute("/opt/r"));
}

// Sets an environment variable for one test and puts the old value back.
class EnvironmentValue {
 public:
  // Remembers whether the variable was set, and its text, before overwriting it. Passing a null
  // value removes the variable.
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  // If the variable was absent at first, null is passed back so it is removed again rather than
  // left empty.
  ~EnvironmentValue() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
#ifdef _WIN32
    // `_putenv_s` with an empty value removes the variable, so null and "" both unset it here.
    _putenv_s(name_, value ? value : "");
#else
    if (value) setenv(name_, value, 1);
    else unsetenv(name_);
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

#ifdef _WIN32
TEST(ToolFolder, UserDataFolderIsUnderAppData) {
  EnvironmentValue appData("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
  EXPECT_EQ(UserDataToolFolder(), std::filesystem::path(L"C:\\Users\\u\\AppData\\Roaming\\Quorvel"));
}
#else
TEST(ToolFolder, UserDataFolderFollowsTheXdgRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  };
  // The cases cover an absolute XDG_DATA_HOME, which is used, and an unset one, which falls back
  // to HOME/.local/share. A relative value is treated as unset. With neither variable set the
  // result is an empty path.
  const Case cases[] = {
      {"/data/x", "/home/u", "/data/x/Quorvel"},
      {nullptr, "/home/u", "/home/u/.local/share/Quorvel"},
      {"relative/x", "/home/u", "/home/u/.local/share/Quorvel"},  // a relative value is ignored
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Both variables are restored at the end of each pass, in reverse order of setting, before the
    // next case sets them again.
    EnvironmentValue xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(UserDataToolFolder(), std::filesystem::path(c.want)) << (c.xdg ? c.xdg : "-");
  }
}
#endif

TEST(ToolFolder, CanCreateFilesInTellsWritableFoldersAndLeavesNothing) {
  test::TempDir dir;
  FileSystem files;
  EXPECT_TRUE(CanCreateFilesIn(files, dir.path()));
  // The trial file made by `CanCreateFilesIn` must be gone afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(CanCreateFilesIn(files, dir / "missing"));
  test::WriteBytes(dir / "file", {1});
  // A path that names a regular file is refused like a missing folder.
  EXPECT_FALSE(CanCreateFilesIn(files, dir / "file"));
}

}  // namespace
}  // namespace qv
