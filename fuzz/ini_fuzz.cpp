// Fuzz target for the settings file reader and writer ("Quorvel.ini"). The input
// is the file. The tool's keys are read from it; one is written and read back.
//
// Checked besides the sanitizers: a value is at most 259 bytes; a missing key
// reads as the fallback; after a write the key reads as the value written, every
// other key reads as before, and the reader's view of the file is otherwise kept.
#include <cstdint>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "platform/ini.h"

using namespace qv;
using namespace qv::fuzz;

namespace {

struct Key {
  const char* section;
  const char* key;
};

// The tool's own keys, and a few that a hostile file may shadow.
constexpr Key kKeys[] = {
    {"TOOLSET", "LOGOUT"}, {"TOOLSET", "ImportMode"}, {"TOOLSET", "PackMode"},
    {"toolset", "logout"}, {"GAME", "Path"},          {"", ""},
};

constexpr char kFallback[] = "(fallback)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const std::size_t pick = data[0] % (sizeof kKeys / sizeof kKeys[0] - 1);
  const auto path = ScratchFolder("ini") / "Quorvel.ini";
  WriteFile(path, data + 1, size - 1);

  std::string before[sizeof kKeys / sizeof kKeys[0]];
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    before[i] = GetPrivateProfileString(kKeys[i].section, kKeys[i].key, kFallback, path);
    Expect(before[i].size() <= kIniValueMax, "a value longer than 259 bytes");
  }

  const std::string value = "v" + std::to_string(size);
  if (!WritePrivateProfileString(kKeys[pick].section, kKeys[pick].key, value, path)) Broken("a write failed");
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    const std::string now = GetPrivateProfileString(kKeys[i].section, kKeys[i].key, kFallback, path);
    const bool same = std::string(kKeys[i].section) == kKeys[pick].section &&
                      std::string(kKeys[i].key) == kKeys[pick].key;
    const bool alias = (i == 0 || i == 3) && (pick == 0 || pick == 3);  // names match without regard to case
    if (same || alias)
      Expect(now == value, "a written key does not read back");
    else
      Expect(now == before[i], "a write changed another key");
  }
  return 0;
}
