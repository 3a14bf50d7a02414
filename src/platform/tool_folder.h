// The tool folder: where the tool's own files live (Plugins, temppacks, Cache,
// facetemp, originals, Quorvel.ini). It is the executable's folder when the user may
// write there, else the user's data folder; the command line can name another with
// `--tool-folder DIR`. The plugins themselves always come with the program.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace qv {

std::filesystem::path ExecutableFolder();

// The user's own folder for the tool's writable files, whether or not it exists:
// $XDG_DATA_HOME/Quorvel, else $HOME/.local/share/Quorvel; %APPDATA%\Quorvel on
// Windows. Empty when the environment names no such place.
std::filesystem::path UserDataToolFolder();

// The tool folder when the command line names none: the executable's folder when
// the user may create files there and it is not an installed program's folder
// (under /usr, where even the superuser keeps out of the package's files);
// otherwise UserDataToolFolder, created when missing and given the plugins named
// `plugins` (LinkPlugins). Falls back to the executable's folder when that fails.
std::filesystem::path DefaultToolFolder(std::initializer_list<const char*> plugins);

// Looks for "--tool-folder DIR" or "--tool-folder=DIR"; otherwise DefaultToolFolder.
std::filesystem::path ResolveToolFolder(int argc, const char* const* argv,
                                        std::initializer_list<const char*> plugins = {});

// Gives a tool folder other than the executable's the plugins beside the program:
// each file `names` of the executable's Plugins folder that `toolFolder`/Plugins
// lacks is linked there (on Windows copied, where making a link needs a privilege,
// and copied again when the program's is newer).
// Failures are left for the plugin's loader to report.
void LinkPlugins(const std::filesystem::path& toolFolder, std::initializer_list<const char*> names);

}  // namespace qv
