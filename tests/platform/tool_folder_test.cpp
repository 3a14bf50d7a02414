#include "platform/tool_folder.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ToolFolder, CommandLineOverridesExecutableFolder) {
  const char* plain[] = {"prog"};
  EXPECT_EQ(ResolveToolFolder(1, plain), ExecutableFolder());
  EXPECT_TRUE(std::filesystem::exists(ExecutableFolder()));
  const char* split[] = {"prog", "info", "--tool-folder", "/opt/q"};
  EXPECT_EQ(ResolveToolFolder(4, split), std::filesystem::absolute("/opt/q"));
  const char* joined[] = {"prog", "--tool-folder=/opt/r"};
  EXPECT_EQ(ResolveToolFolder(2, joined), std::filesystem::absolute("/opt/r"));
}

}  // namespace
}  // namespace qv
