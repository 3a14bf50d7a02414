// Starting helper programs on Windows: CreateProcessW with a command line built from
// the argument vector by the quoting rules the C runtime's parser undoes, so every
// argument arrives as it was given. No shell is involved.
#include <windows.h>

#include "platform/spawn.h"
#include "platform/windows/wide.h"

namespace qv {
namespace {

// One argument as the C runtime (CommandLineToArgvW) reads it back: quoted when it
// is empty or holds a blank or a quote; backslashes are doubled only where they
// precede a quote (the closing one included), and a quote gets one backslash.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

namespace {

struct Inherited {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Inherited() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// A handle the child inherits: the file created or emptied for writing, or the null
// device for reading when `path` is empty.
bool OpenInherited(Inherited& file, const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  file.handle = ::CreateFileW(path.empty() ? L"NUL" : path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return file.handle != INVALID_HANDLE_VALUE;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& workingFolder) {
  return Start(program, args, workingFolder, {}, {});
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& workingFolder,
                                                  const std::filesystem::path& output,
                                                  const std::filesystem::path& error) {
  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (const auto& a : args) {
    const std::wstring wide = WideFromUtf8(a);
    if (wide.empty() && !a.empty()) return nullptr;  // not UTF-8
    line += L' ';
    AppendQuoted(line, wide);
  }

  // Standard input reads the null device; output and error go to the files given,
  // or are the caller's.
  Inherited input, out, err;
  if (!OpenInherited(input, {}, false)) return nullptr;
  if (!output.empty() && !OpenInherited(out, output, true)) return nullptr;
  if (!error.empty() && !OpenInherited(err, error, true)) return nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.handle;
  startup.hStdOutput = output.empty() ? ::GetStdHandle(STD_OUTPUT_HANDLE) : out.handle;
  startup.hStdError = error.empty() ? ::GetStdHandle(STD_ERROR_HANDLE) : err.handle;
  PROCESS_INFORMATION info{};
  const std::wstring folder = workingFolder.wstring();
  // Wine's process creation fails now and then with ERROR_INTERNAL_ERROR when
  // processes start and end at the same moment; a moment later it succeeds.
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 10; ++attempt) {
    ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    if (ok || ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    ::Sleep(20 * DWORD(attempt + 1));
  }
  if (!ok) return nullptr;
  ::CloseHandle(info.hThread);
  auto child = std::unique_ptr<ChildProcess>(new ChildProcess(int(info.dwProcessId)));
  child->process_ = info.hProcess;
  return child;
}

ChildProcess::ChildProcess(int pid) : pid_(pid) {}

ChildProcess::~ChildProcess() {
  Stop();
  if (process_) ::CloseHandle(process_);
}

bool ChildProcess::Reap(bool block) {
  if (ended_) return true;
  if (::WaitForSingleObject(process_, block ? INFINITE : 0) != WAIT_OBJECT_0) return false;
  ended_ = true;
  DWORD code = 0;
  if (::GetExitCodeProcess(process_, &code)) {
    status_.exited = true;
    status_.code = int(code);
  }
  return true;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (ended_) return true;
  const auto ms = timeout.count() < 0 ? 0 : timeout.count() >= INFINITE ? INFINITE - 1 : DWORD(timeout.count());
  ::WaitForSingleObject(process_, DWORD(ms));
  return Reap(false);
}

void ChildProcess::Stop() {
  if (ended_ || !process_) return;
  if (Reap(false)) return;
  ::TerminateProcess(process_, 1);
  Reap(true);
}

}  // namespace qv
