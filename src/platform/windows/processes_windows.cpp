// The process table on Windows: a snapshot of the running processes, of which only
// those whose token belongs to the current user are looked at or ended.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes.h"
#include "platform/windows/wide.h"

namespace qv {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

// Toolhelp snapshots fail with INVALID_HANDLE_VALUE while OpenProcess fails with null, so the
// deleter ignores both.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<unsigned char> UserOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  if (size == 0 || !::GetTokenInformation(raw, TokenUser, info.data(), size, &size)) return {};
  // The SID points into `info`, so its bytes are copied out before `info` is freed on return.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  const DWORD length = ::GetLengthSid(sid);
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(bytes, bytes + length);
}

bool Mine(HANDLE process) {
  // Read once, on the first call, and shared by every later call.
  static const std::vector<unsigned char> self = UserOf(::GetCurrentProcess());
  const auto user = UserOf(process);
  // If the tool's own SID cannot be read, no process counts as its own. This keeps an empty SID
  // from matching processes whose token is unreadable.
  return !self.empty() && user == self;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool Running(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// Windows has no polite signal: the programs that have windows are asked to close
// them, as the user would.
BOOL CALLBACK AskToClose(HWND window, LPARAM pid) {
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  // Only visible windows of that process are posted WM_CLOSE; PostMessageW does not wait for an
  // answer. Returning TRUE keeps the enumeration going over all windows.
  if (owner == DWORD(pid) && ::IsWindowVisible(window)) ::PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

bool WaitGone(HANDLE process, std::chrono::steady_clock::time_point until) {
  const auto now = std::chrono::steady_clock::now();
  const auto left = until > now ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now)
                                : std::chrono::milliseconds(0);
  // A deadline already passed gives a zero timeout, so this only checks whether the process has
  // ended.
  return ::WaitForSingleObject(process, DWORD(left.count())) == WAIT_OBJECT_0;
}

}  // namespace

int ProcessTable::FindGameProcess(std::string_view name) {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    const DWORD pid = entry.th32ProcessID;
    // Pids above INT_MAX cannot be returned as int. The `found` test keeps the lowest match: with
    // matches 900 and 400, 400 is returned in either order.
    if (pid == 0 || pid == self || pid > 0x7FFFFFFF || (found != 0 && int(pid) > found)) continue;
    // Case is ignored for ASCII letters only.
    if (!SameNameIgnoringCase(Utf8FromWide(entry.szExeFile), name)) continue;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!process || !Running(process.get()) || !Mine(process.get())) continue;
    found = int(pid);
  }
  return found;
}

bool ProcessTable::TerminateProcess(int pid, std::chrono::milliseconds grace, std::chrono::milliseconds bound) {
  if (pid < 1 || DWORD(pid) == ::GetCurrentProcessId()) return false;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid)));
  // Other failures, such as access denied, leave the process alive as far as we know and yield
  // false.
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process: gone
  if (!Running(process.get())) return true;
  if (!Mine(process.get())) return false;
  const auto start = std::chrono::steady_clock::now();
  ::EnumWindows(AskToClose, LPARAM(pid));
  // The grace wait is cut to `bound`. With grace 5 s and bound 2 s, the process is ended by force
  // after 2 s.
  if (WaitGone(process.get(), start + std::min(grace, bound))) return true;
  ::TerminateProcess(process.get(), 1);
  // Both waits count from `start`, so the call takes about `bound` at most; a zero-length final
  // wait only checks whether the process has ended.
  return WaitGone(process.get(), start + bound);
}

ProcessTable& DefaultProcessTable() {
  // One table, made on first use and shared by all callers.
  static ProcessTable table;
  return table;
}

}  // namespace qv
