// The console of a command-line program: text in and out as UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

namespace qv {

// Makes standard output and error take UTF-8 bytes unchanged: on Windows the console
// shows them as UTF-8 and no LF becomes CR LF, so output is byte for byte that of
// the POSIX build. Nothing to do on POSIX. Call once at start, before any output.
void UseUtf8Console();

// The command line's arguments as UTF-8. On Windows `argv` is in the ANSI code page,
// so the arguments are taken from the wide command line instead; on POSIX they are
// `argv` as given.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace qv
