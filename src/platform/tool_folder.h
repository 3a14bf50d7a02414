// The tool folder: where the tool's own files live (Plugins, temppacks, Cache,
// facetemp, Quorvel.ini). It is the executable's folder unless the command line
// says `--tool-folder DIR`.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv {

std::filesystem::path ExecutableFolder();

// Looks for "--tool-folder DIR" or "--tool-folder=DIR"; otherwise the executable's folder.
std::filesystem::path ResolveToolFolder(int argc, const char* const* argv);

}  // namespace qv
