// Starting helper programs (the texture converter): an argument vector handed to
// the program as it is, with no shell in between, so paths with blanks, quotes or
// backslashes need no quoting. The only place in the tool that creates or signals
// processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// How a child ended.
struct ExitStatus {
  bool exited = false;  // ended through exit(); `code` holds its status
  int code = -1;
  int signal = 0;       // non-zero when a signal ended it
  bool Success() const { return exited && code == 0; }
};

class ChildProcess {
 public:
  // Starts `program` (a path, not searched in PATH) with `args` as argv[1..], in the
  // working folder `workingFolder` (empty: the caller's). Standard input reads
  // /dev/null; standard output and error are the caller's. Null when the program
  // cannot be started (missing, not executable, bad folder); nothing is shown.
  static std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const std::filesystem::path& workingFolder = {});

  // As above, with standard output and error written to the files `output` and
  // `error` (created or emptied; empty paths keep the caller's). Null, starting
  // nothing, when a file cannot be created.
  static std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const std::filesystem::path& workingFolder,
                                             const std::filesystem::path& output,
                                             const std::filesystem::path& error);

  // Stops the child when it still runs, and always reaps it: no zombie is left.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits at most `timeout` for the child to end. True when it has ended (now or
  // before); its status is then in status().
  bool Wait(std::chrono::milliseconds timeout);

  // Kills the child (SIGKILL; TerminateProcess on Windows) and reaps it. Harmless when it has already ended.
  void Stop();

  bool running() const { return !ended_; }
  const ExitStatus& status() const { return status_; }
  int pid() const { return pid_; }

 private:
  explicit ChildProcess(int pid);
  bool Reap(bool block);

  int pid_;
#ifdef _WIN32
  void* process_ = nullptr;  // the process handle
#endif
  int pidFd_ = -1;  // a descriptor that becomes readable when the child ends, where the kernel has one
  bool ended_ = false;
  ExitStatus status_;
};

}  // namespace qv
