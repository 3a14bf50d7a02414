// The tool folder the build made (ctest names it in QV_TOOL_FOLDER; the test target
// defines QV_BUILT_TOOL_FOLDER for a run by hand), and quorvel-cli run from it as a
// user runs it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/spawn.h"
#include "temp_dir.h"

namespace qv::test {

inline std::filesystem::path BuiltToolFolder() {
  const char* env = std::getenv("QV_TOOL_FOLDER");
  return env && *env ? std::filesystem::path(env) : std::filesystem::path(QV_BUILT_TOOL_FOLDER);
}

struct CliResult {
  bool ran = false;  // started and ended by itself within the time allowed
  bool signalled = false;
  int status = -1;
  std::string out, err;
};

// Waits for a started quorvel-cli and reads what it wrote to `out` and `err`.
inline CliResult FinishCli(ChildProcess* child, const std::filesystem::path& out, const std::filesystem::path& err) {
  CliResult r;
  if (!child || !child->Wait(std::chrono::minutes(2))) return r;
  r.ran = true;
  r.signalled = !child->status().exited;
  r.status = child->status().exited ? child->status().code : 128 + child->status().signal;
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

// The built quorvel-cli with `args` and --tool-folder `tool`; stdout and stderr go
// through files in `scratch`.
inline CliResult RunCli(const std::filesystem::path& tool, const std::filesystem::path& scratch,
                        std::vector<std::string> args) {
  args.push_back("--tool-folder");
  args.push_back(tool.string());
  const std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  auto child = ChildProcess::Start(BuiltToolFolder() / (std::string("quorvel-cli") + kProgramSuffix), args, {}, out, err);
  return FinishCli(child.get(), out, err);
}

}  // namespace qv::test
