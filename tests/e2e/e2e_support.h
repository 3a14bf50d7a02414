// What the end-to-end tests share: a process table without the game, and the built
// tool folder with quorvel-cli run from it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "built_tool.h"

namespace qv::test {

// No game runs: keeps the tests independent of the machine's processes.
class NoGame : public ProcessTable {
 public:
  int FindGameProcess(std::string_view) override { return 0; }
  bool TerminateProcess(int, std::chrono::milliseconds, std::chrono::milliseconds) override { return false; }
};

// Every file under a folder, by its path relative to the folder.
using Snapshot = std::map<std::string, Bytes>;
inline Snapshot Take(const std::filesystem::path& folder) {
  Snapshot s;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) s[std::filesystem::relative(entry.path(), folder).string()] = ReadBytes(entry.path());
  return s;
}

}  // namespace qv::test
