/*
 * Finds and ends processes by reading Linux /proc: the status, comm and cmdline entries of each
 * pid. FindGameProcess matches names first and reads status only for the candidates, to check the
 * owner and the state. TerminateProcess checks the owner before it sends any signal, then polls
 * status every 10 ms until the process is gone or the deadline passes. A state of Z or X, or a
 * status that cannot be read, counts as gone.
 */
#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace qv {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

// Reads at most 4096 bytes, so longer files are cut; a missing file gives empty text.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  char buffer[4096];
  in.read(buffer, sizeof buffer);
  text.assign(buffer, std::size_t(in.gcount()));
  return text;
}

struct ProcessFacts {
  bool readable = false;
  long realUid = -1;
  char state = '?';
};

// From /proc/<pid>/status: the real user id and the state letter.
ProcessFacts ReadFacts(int pid) {
  // "State:\tS (sleeping)" gives 'S', and the first number after "Uid:" is the real uid. Facts are
  // readable only when both lines were found, so a vanished pid reads as unreadable.
  ProcessFacts facts;
  std::istringstream lines(ReadSmallFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  bool haveUid = false, haveState = false;
  while (std::getline(lines, line)) {
    if (line.rfind("State:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      std::string letter;
      if (fields >> letter && !letter.empty()) {
        facts.state = letter[0];
        haveState = true;
      }
    } else if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      if (fields >> facts.realUid) haveUid = true;
    }
  }
  facts.readable = haveUid && haveState;
  return facts;
}

bool Gone(const ProcessFacts& facts) { return !facts.readable || facts.state == 'Z' || facts.state == 'X'; }

// Compares the process's real uid with the caller's real uid.
bool Mine(const ProcessFacts& facts) { return facts.readable && facts.realUid == long(::getuid()); }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A program started through a compatibility layer keeps the layer's command name;
// its own name is the last component of its first argument, in either separator.
std::string FirstArgumentName(int pid) {
  // cmdline holds arguments separated by NULs; only the first is kept, so
  // "C:\\Games\\Game.exe\0-x" gives "Game.exe".
  std::string cmdline = ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
  const std::size_t end = cmdline.find('\0');
  if (end != std::string::npos) cmdline.resize(end);
  const std::size_t slash = cmdline.find_last_of("/\\");
  return slash == std::string::npos ? cmdline : cmdline.substr(slash + 1);
}

std::string CommandName(int pid) {
  // comm ends with a newline, which is removed before the compare.
  std::string comm = ReadSmallFile("/proc/" + std::to_string(pid) + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  return comm;
}

// Only all-digit entries are process folders; names such as "self" are rejected. Values above
// INT_MAX stop the parse before they overflow.
std::optional<int> PidOf(const char* entry) {
  if (!entry || !*entry) return std::nullopt;
  long value = 0;
  for (const char* p = entry; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + (*p - '0');
    if (value > 0x7FFFFFFF) return std::nullopt;
  }
  return int(value);
}

bool WaitGone(int pid, std::chrono::steady_clock::time_point until) {
  for (;;) {
    // The check comes before the deadline test, so a process gone at the last moment still counts.
    if (Gone(ReadFacts(pid))) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

int ProcessTable::FindGameProcess(std::string_view name) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  const int self = int(::getpid());
  int found = 0;
  while (dirent* entry = ::readdir(proc)) {
    const auto pid = PidOf(entry->d_name);
    // readdir order is not sorted, so ids above the best match so far are skipped before any file
    // is read; this leaves the lowest match.
    if (!pid || *pid == self || (found != 0 && *pid > found)) continue;
    // The names first: the status of every process costs the kernel most of a scan.
    if (!SameNameIgnoringCase(CommandName(*pid), name) && !SameNameIgnoringCase(FirstArgumentName(*pid), name))
      continue;
    const ProcessFacts facts = ReadFacts(*pid);
    if (Mine(facts) && !Gone(facts)) found = *pid;
  }
  ::closedir(proc);
  return found;
}

// Both waits are timed from one start. With grace 1500 and bound 10000, SIGTERM gets 1.5 s, then
// SIGKILL is sent and the wait lasts until 10 s after the start. ESRCH from kill means the process
// is already gone.
bool ProcessTable::TerminateProcess(int pid, std::chrono::milliseconds grace, std::chrono::milliseconds bound) {
  if (pid < 1 || pid == int(::getpid())) return false;
  const ProcessFacts facts = ReadFacts(pid);
  if (Gone(facts)) return true;
  if (!Mine(facts)) return false;
  const auto start = std::chrono::steady_clock::now();
  // Any other kill failure, such as EPERM, returns false and sends nothing more.
  if (::kill(pid, SIGTERM) != 0) return errno == ESRCH;
  if (WaitGone(pid, start + std::min(grace, bound))) return true;
  if (::kill(pid, SIGKILL) != 0 && errno == ESRCH) return true;
  return WaitGone(pid, start + bound);
}

ProcessTable& DefaultProcessTable() {
  static ProcessTable table;
  return table;
}

}  // namespace qv
