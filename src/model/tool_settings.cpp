/*
 * Reads section TOOLSET of the settings file into a ToolSettings, changing only the options whose
 * keys hold an accepted value.
 */
#include "model/tool_settings.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/ini.h"

namespace qv {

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
  // Accepted only when strtof consumed the whole text and the value lies in -0.1 … 1: "0.7" sets
  // 0.7, while "0.7x" or "2" leave oggQuality as it was.
  if (!quality.empty() && end && *end == '\0' && q >= -0.1f && q <= 1.0f) settings.oggQuality = q;
}

}  // namespace qv
