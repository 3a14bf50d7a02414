#include "platform/tool_folder.h"

#include <string>
#include <system_error>

#include "platform/utf8_path.h"

namespace qv {

#ifndef _WIN32
std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}
#endif

std::filesystem::path ResolveToolFolder(int argc, const char* const* argv) {
  constexpr std::string_view kFlag = "--tool-folder";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == kFlag && i + 1 < argc) return std::filesystem::absolute(PathFromUtf8(argv[i + 1]));
    if (arg.size() > kFlag.size() + 1 && arg.substr(0, kFlag.size()) == kFlag &&
        arg[kFlag.size()] == '=')
      return std::filesystem::absolute(PathFromUtf8(arg.substr(kFlag.size() + 1)));
  }
  return ExecutableFolder();
}

}  // namespace qv
