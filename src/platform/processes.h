// Finding and ending running programs of the current user: the game, which runs
// under a Windows compatibility layer, is closed on the user's consent before its
// files are opened. Only the current user's processes are ever looked at or
// signalled.
#pragma once

#include <chrono>
#include <string_view>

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

}  // namespace qv
