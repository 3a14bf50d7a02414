// A child for the Windows process tests: writes its working folder and its arguments
// (as the C runtime's parser reads them back, in UTF-8) to "out.txt" in that folder,
// one per line after the folder, then exits with the status given by "--exit N", or
// sleeps for "--sleep MS" first. With one argument of digits it only sleeps that many
// seconds, as sleep(1) does (the process tests' stand-in for the game).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <cwchar>

int main() {
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  auto utf8 = [](const wchar_t* w) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(std::size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
  };
  if (count == 2 && args[1][0] && std::wcsspn(args[1], L"0123456789") == std::wcslen(args[1])) {
    ::Sleep(DWORD(_wtoi(args[1])) * 1000);
    return 0;
  }
  int status = 0;
  for (int i = 1; i + 1 < count; ++i) {
    if (std::wstring(args[i]) == L"--exit") status = _wtoi(args[i + 1]);
    if (std::wstring(args[i]) == L"--sleep") ::Sleep(DWORD(_wtoi(args[i + 1])));
  }
  wchar_t folder[MAX_PATH * 4];
  ::GetCurrentDirectoryW(DWORD(std::size(folder)), folder);
  if (FILE* out = _wfopen(L"out.txt", L"wb")) {
    std::string text = utf8(folder) + "\n";
    for (int i = 1; i < count; ++i) text += utf8(args[i]) + "|";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  return status;
}
