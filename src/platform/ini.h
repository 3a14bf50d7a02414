// Settings files with the semantics of the private-profile functions:
// - section and key names match without regard to ASCII case;
// - a missing file, section or key reads as the default;
// - a value is the text after '=' with blanks around it removed, and one pair of
//   surrounding quotes removed; it is cut to 259 bytes;
// - writing creates the file and the section when missing, replaces the key's line
//   in place or appends it at the end of its section, and keeps every other line.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

inline constexpr std::size_t kIniValueMax = 259;

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, const std::filesystem::path& file);

// False when the file cannot be written; the old file is then unchanged.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::filesystem::path& file);

}  // namespace qv
