/*
 * Puts console output and the command line into UTF-8 on Windows through the console and
 * command-line calls; on other systems UseUtf8Console does nothing and Utf8Arguments copies argv.
 */
#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/windows/wide.h"
#endif

namespace qv {

#ifdef _WIN32
void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  // When the wide command line cannot be split, or splits into a different count than argc, argv
  // is used as given.
  if (!wide || count != argc) {
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  } else {
    for (int i = 0; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
  }
  // The array from CommandLineToArgvW is freed with LocalFree.
  if (wide) ::LocalFree(wide);
  return args;
}
#else
void UseUtf8Console() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

}  // namespace qv
