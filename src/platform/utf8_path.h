// Paths as UTF-8 text. Every narrow path the tool handles (command lines, settings,
// messages) is UTF-8; on Windows a std::filesystem::path made from a narrow string
// would read it in the ANSI code page instead, so text becomes a path and a path
// becomes text only through these two. On POSIX they are plain copies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace qv
