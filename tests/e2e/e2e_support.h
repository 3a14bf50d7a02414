// What the end-to-end tests share: the built tool folder, a process table without
// the game, and quorvel-cli run as a user runs it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "platform/spawn.h"
#include "temp_dir.h"

namespace qv::test {

inline std::filesystem::path BuiltToolFolder() {
  const char* env = std::getenv("QV_TOOL_FOLDER");
  return env && *env ? std::filesystem::path(env) : std::filesystem::path(QV_BUILT_TOOL_FOLDER);
}

// No game runs: keeps the tests independent of the machine's processes.
class NoGame : public ProcessTable {
 public:
  int FindGameProcess(std::string_view) override { return 0; }
  bool TerminateProcess(int, std::chrono::milliseconds, std::chrono::milliseconds) override { return false; }
};

struct CliResult {
  bool ran = false;  // started and ended by itself within the time allowed
  bool signalled = false;
  int status = -1;
  std::string out, err;
};

// The built quorvel-cli with `args` and --tool-folder `tool`; stdout and stderr go
// through files in `scratch`.
inline CliResult RunCli(const std::filesystem::path& tool, const std::filesystem::path& scratch,
                        std::vector<std::string> args) {
  args.push_back("--tool-folder");
  args.push_back(tool.string());
  const std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  CliResult r;
  auto child = ChildProcess::Start(BuiltToolFolder() / (std::string("quorvel-cli") + kProgramSuffix), args, {}, out, err);
  if (!child || !child->Wait(std::chrono::minutes(2))) return r;
  r.ran = true;
  r.signalled = !child->status().exited;
  r.status = child->status().exited ? child->status().code : 128 + child->status().signal;
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

}  // namespace qv::test
