// The tool's options, read from "Quorvel.ini" section "TOOLSET" by the front
// end's Open; within one run they only ever switch on.
#pragma once

#include <filesystem>

namespace qv {

struct ToolSettings {
  bool logOut = false;      // debug code in the title, portrait dump, batch change log
  bool importMode = false;  // imports store uncompressed 32-bit textures
  int packMode = 2;         // RewritePackages strategy: 2 append, 0 full
  float oggQuality = 0.5f;  // Vorbis quality of imported WAV sounds, -0.1 … 1
};

// Applies section "TOOLSET" of the settings file at `iniPath` to `settings`: "LOGOUT"
// and "ImportMode" exactly "1" switch their option on, "PackMode" exactly "1" sets
// packMode to 0; "OggQuality", a number from -0.1 to 1, sets oggQuality. A missing
// file, key or any other value changes nothing.
void ApplyToolSettings(ToolSettings& settings, const std::filesystem::path& iniPath);

}  // namespace qv
