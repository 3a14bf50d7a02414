/*
 * Reads and writes INI-style settings by loading the whole file as lines on every call, with no
 * cache between calls. A lookup walks the lines and tracks whether the last section header
 * matched. A write edits the line vector in memory, then writes it all back through
 * WriteFileReplacing with CRLF line endings.
 */
#include "platform/ini.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files.h"

namespace qv {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Strips spaces, tabs and CRs; a line of nothing but blanks becomes empty.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r";
  auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Binary mode keeps CR bytes, which are then stripped, so CRLF and LF files read alike. A missing
// file gives no lines.
std::vector<std::string> ReadLines(const std::filesystem::path& file, bool* exists) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  *exists = bool(in);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// A "[name]" line gives name; anything else gives nullopt.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  // A line must start with '[' after trimming. Text after ']' is ignored, so "[Audio] x" names
  // "Audio". An unclosed "[abc" is not a header.
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  auto close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> SplitKey(std::string_view line) {
  // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines without '=' are
  // skipped.
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, const std::filesystem::path& file) {
  bool exists = false;
  auto lines = ReadLines(file, &exists);
  bool inSection = false;
  for (const auto& line : lines) {
    if (auto name = SectionName(line)) {
      // Every header resets the flag, so a later section with the same name is searched too, and
      // the first matching key wins.
      inSection = EqualNoCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    auto kv = SplitKey(line);
    if (!kv || !EqualNoCase(kv->key, key)) continue;
    std::string_view value = kv->value;
    // One pair of matching quotes is removed, so "\"x y\"" gives x y. A lone quote, of size 1, is
    // kept. The cut to kIniValueMax comes after the quotes are removed.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kIniValueMax));
  }
  return fallback.substr(0, std::min(fallback.size(), kIniValueMax));
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::filesystem::path& file) {
  bool exists = false;
  auto lines = ReadLines(file, &exists);
  std::string newLine = key + "=" + value;

  // Find the section; within it replace the key or remember where the section ends.
  std::optional<std::size_t> sectionStart, insertAt;
  bool done = false;
  // Only the first section with the name is edited. insertAt follows the last non-blank line of
  // that section, so blank lines before the next header stay below a new key. For example, in
  // "[A]","x=1","","[B]", a new key for A goes in at index 2.
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto name = SectionName(lines[i])) {
      // The next header ends the section that was found.
      if (sectionStart) break;
      if (EqualNoCase(*name, section)) {
        sectionStart = i;
        insertAt = i + 1;
      }
      continue;
    }
    if (!sectionStart) continue;
    if (auto kv = SplitKey(lines[i]); kv && EqualNoCase(kv->key, key)) {
      lines[i] = newLine;
      done = true;
    } else if (!Trim(lines[i]).empty()) {
      insertAt = i + 1;
    }
  }
  if (!done) {
    if (sectionStart) {
      lines.insert(lines.begin() + std::ptrdiff_t(*insertAt), newLine);
    } else {
      // A missing section is added at the end of the file, together with its key.
      lines.push_back("[" + section + "]");
      lines.push_back(newLine);
    }
  }

  std::string text;
  // Every line, the last included, ends with CRLF, whatever endings the file had before.
  for (const auto& line : lines) text += line + "\r\n";
  return WriteFileReplacing(DefaultFileSystem(), file, text.data(), text.size());
}

}  // namespace qv
