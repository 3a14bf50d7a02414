/*
 * Helpers of the browser session: the settings file read into ToolSettings, go-to numbers parsed
 * and clamped, the window title built, and folders deleted or read-only flags cleared. Apart from
 * the Session constructor these are free functions that share no state. Their filesystem calls
 * take a std::error_code, so failures are passed over instead of thrown.
 */
#include "browser/session.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/ini.h"
#include "platform/processes.h"

namespace qv {

// A null process table falls back to the system's table, so processes() never dereferences null.
Session::Session(Host& host, FileSystem& files, std::filesystem::path toolFolder, ProcessTable* processes)
    : store(host, files, std::move(toolFolder)),
      host_(&host),
      processes_(processes ? processes : &DefaultProcessTable()) {}

void ApplyToolSettings(ToolSettings& settings, const std::filesystem::path& iniPath) {
  std::error_code ec;
  if (!std::filesystem::exists(iniPath, ec)) return;
  // Only the exact text "1" counts; the options only ever switch on within a run.
  auto on = [&](const char* key) { return GetPrivateProfileString("TOOLSET", key, "0", iniPath) == "1"; };
  if (on("LOGOUT")) settings.logOut = true;
  if (on("ImportMode")) settings.importMode = true;
  if (on("PackMode")) settings.packMode = 0;
  const std::string quality = GetPrivateProfileString("TOOLSET", "OggQuality", "", iniPath);
  char* end = nullptr;
  const float q = quality.empty() ? 0.0f : std::strtof(quality.c_str(), &end);
  // The whole text must parse (end at the terminator) and lie in [-0.1, 1.0]: "0.4" sets 0.4,
  // while "0.4x" or "1.5" leave oggQuality as it was.
  if (!quality.empty() && end && *end == '\0' && q >= -0.1f && q <= 1.0f) settings.oggQuality = q;
}

int ReadNumber(std::string_view text) {
  // The dialog's text is read as at most 31 characters of the narrow code page.
  text = text.substr(0, 31);
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Saturating at INT_MAX + 1 rather than INT_MAX lets "-2147483648" give INT_MIN exactly.
    // "99999999999" stops growing at 2147483648 and returns INT_MAX; with a minus sign it gives
    // INT_MIN.
    if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;
  }
  if (negative) return value > INT_MAX ? INT_MIN : int(-value);
  return value > INT_MAX ? INT_MAX : int(value);
}

int ClampGoTo(int n, int count) {
  if (n == 0) return 1;
  // Compared unsigned: a negative number counts as larger than any count.
  if (unsigned(n) > unsigned(count)) return count;
  return n;
}

std::string PositionTitle(int block, int blockCount, int frame, int frameCount, const std::string* debugCode) {
  char text[160];
  // snprintf cuts anything beyond the 160-byte buffer instead of overflowing it.
  std::snprintf(text, sizeof text, "Quorvel:    数据包 %d/%d  帧 %d/%d", block, blockCount, frame, frameCount);
  std::string title = text;
  if (debugCode) title += "    调试码 " + *debugCode;
  return title;
}

void DeleteFolderTree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A link is removed as itself, never followed: only what lies inside the folder goes.
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::is_directory(status)) {
    if (!ec && fs::exists(status)) fs::remove(folder, ec);
    return;
  }
  // Listing stops at the first iteration error; the entries already handled stay deleted.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (it->is_directory(entryError) && !it->is_symlink(entryError))
      DeleteFolderTree(it->path());
    else
      fs::remove(it->path(), entryError);
  }
  // Fails quietly when an entry inside could not be deleted, leaving the folder in place.
  fs::remove(folder, ec);
}

void ClearReadOnly(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return;
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
}

}  // namespace qv
