// Finding and ending running programs of the current user: the game, which runs
// under a Windows compatibility layer, is closed on the user's consent before its
// files are opened. Only the current user's processes are ever looked at or
// signalled.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

inline constexpr std::chrono::milliseconds kTerminateGrace{1500};
inline constexpr std::chrono::milliseconds kTerminateBound{10000};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  // The id of a running process of the current user whose name equals `name`
  // without regard to ASCII case, or 0. The name is the command name, or the last
  // component (after the last slash or backslash) of the first argument, since a
  // compatibility layer starts a program under its own command name. Zombies and
  // the calling process do not count. The lowest id wins when several match.
  virtual int FindGameProcess(std::string_view name);

  // Asks process `pid` to end (SIGTERM), then kills it (SIGKILL) when it has not
  // ended within `grace`, and waits until it is gone (or a zombie), at most
  // `bound` in all. True when it is gone. False, doing nothing, for a process of
  // another user, the calling process, or an id below 1.
  virtual bool TerminateProcess(int pid, std::chrono::milliseconds grace = kTerminateGrace,
                                std::chrono::milliseconds bound = kTerminateBound);
};

// The system's process table.
ProcessTable& DefaultProcessTable();

// The system's process table looked through once per name for the life of this
// object (one command of the command line): a command that opens the package
// more than once (an import opens it again after its closing save) does not scan
// every process again. A process it ended is forgotten. Not thread-safe.
class ProcessTableScannedOnce : public ProcessTable {
 public:
  int FindGameProcess(std::string_view name) override {
    for (auto& [known, pid] : found_)
      if (known == name) return pid;
    const int pid = ProcessTable::FindGameProcess(name);
    found_.emplace_back(std::string(name), pid);
    return pid;
  }

  bool TerminateProcess(int pid, std::chrono::milliseconds grace = kTerminateGrace,
                        std::chrono::milliseconds bound = kTerminateBound) override {
    const bool gone = ProcessTable::TerminateProcess(pid, grace, bound);
    if (gone)
      for (auto& entry : found_)
        if (entry.second == pid) entry.second = 0;
    return gone;
  }

 private:
  std::vector<std::pair<std::string, int>> found_;  // name asked for, its process or 0
};

}  // namespace qv
