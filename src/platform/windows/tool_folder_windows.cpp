/*
 * Finds the folders the tool works from on Windows: the running executable's folder, asked of the
 * system with a buffer that grows, and a Quorvel folder under the user's APPDATA, which is empty
 * when that variable cannot be read.
 */
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/tool_folder.h"

namespace qv {

std::filesystem::path ExecutableFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
    // If the call fails, the current directory is used instead; through the error_code overload,
    // an error there gives an empty path.
    if (n == 0) {
      std::error_code ec;
      return std::filesystem::current_path(ec);
    }
    // A result equal to the buffer size means the name was cut off, so the buffer doubles (260,
    // 520, 1040 and on) and the call is tried again.
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    name.resize(name.size() * 2);
  }
  return std::filesystem::path(name).parent_path();
}

std::filesystem::path UserDataToolFolder() {
  const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (n == 0) return {};
  std::wstring data(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(L"APPDATA", data.data(), n);
  // A result at or above n means the variable grew between the two calls.
  if (got == 0 || got >= n) return {};
  data.resize(got);
  return std::filesystem::path(data) / L"Quorvel";
}

}  // namespace qv
