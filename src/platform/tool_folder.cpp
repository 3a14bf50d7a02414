/*
 * Decides the folder where the tool keeps its writable files. ResolveToolFolder takes the folder
 * named on the command line and otherwise falls to DefaultToolFolder. DefaultToolFolder tries the
 * executable's folder first, then the user's data folder. When it picks the data folder, it calls
 * LinkPlugins so that folder also gets the program's plugins. On non-Windows builds, the
 * executable's folder comes from /proc/self/exe, and the user's data folder comes from
 * XDG_DATA_HOME or HOME.
 */
#include "platform/tool_folder.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv {

#ifndef _WIN32
std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc link, the current working directory stands in; if that fails too,
  // current_path(ec) yields an empty path.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path UserDataToolFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Relative values are to be ignored (XDG base directories).
  if (data && data[0] == '/') return std::filesystem::path(data) / "Quorvel";
  const char* home = std::getenv("HOME");
  // As with XDG_DATA_HOME, a HOME that is not absolute is ignored, giving an empty path.
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / "Quorvel";
  return {};
}
#endif

namespace {

bool IsInstalledProgramFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;
  return false;
#else
  const std::string text = folder.lexically_normal().string();
  // A prefix test: after normalising, "/usr/lib/quorvel" matches, while "/usrdata/q" and
  // "/usr/../opt/q" (which becomes "/opt/q") do not.
  return text.rfind("/usr/", 0) == 0;
#endif
}

}  // namespace

std::filesystem::path DefaultToolFolder(std::initializer_list<const char*> plugins) {
  const std::filesystem::path own = ExecutableFolder();
  if (!IsInstalledProgramFolder(own) && CanCreateFilesIn(DefaultFileSystem(), own)) return own;
  const std::filesystem::path data = UserDataToolFolder();
  std::error_code ec;
  // The comma operator discards create_directories' result, so an already existing folder passes
  // on is_directory alone.
  if (data.empty() || (std::filesystem::create_directories(data, ec), !std::filesystem::is_directory(data, ec)))
    return own;
  LinkPlugins(data, plugins);
  return data;
}

std::filesystem::path ResolveToolFolder(int argc, const char* const* argv,
                                        std::initializer_list<const char*> plugins) {
  constexpr std::string_view kFlag = "--tool-folder";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A trailing "--tool-folder" with no value is skipped and scanning goes on; the first usable
    // flag wins.
    if (arg == kFlag && i + 1 < argc) return std::filesystem::absolute(PathFromUtf8(argv[i + 1]));
    // The length test drops an empty "--tool-folder=". For "--tool-folder=/tmp/q", the value
    // starts at index 14, giving "/tmp/q".
    if (arg.size() > kFlag.size() + 1 && arg.substr(0, kFlag.size()) == kFlag &&
        arg[kFlag.size()] == '=')
      return std::filesystem::absolute(PathFromUtf8(arg.substr(kFlag.size() + 1)));
  }
  return DefaultToolFolder(plugins);
}

void LinkPlugins(const std::filesystem::path& toolFolder, std::initializer_list<const char*> names) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path own = ExecutableFolder() / "Plugins";
  // Linking into the executable's own folder would make each plugin point at itself. If either
  // path is missing, equivalent reports an error and returns false, so linking goes ahead.
  if (fs::equivalent(toolFolder, ExecutableFolder(), ec)) return;
  for (const char* name : names) {
    const fs::path source = own / name, link = toolFolder / "Plugins" / name;
    if (!fs::exists(source, ec)) continue;
    fs::create_directories(link.parent_path(), ec);
#ifdef _WIN32
    fs::copy_file(source, link, fs::copy_options::update_existing, ec);
#else
    // symlink_status sees a dangling link as present, so an existing link is never replaced.
    if (!fs::exists(fs::symlink_status(link, ec))) fs::create_symlink(source, link, ec);
#endif
  }
}

}  // namespace qv
