// The user's locale, for choosing the language the program speaks.
#pragma once

#include <string>

namespace qv {

// The name of the locale the user reads messages in: the first non-empty of the
// environment's LC_ALL, LC_MESSAGES and LANG ("en_US.UTF-8"); on Windows, where
// these are seldom set, the user's interface language ("en-US") when none is.
// Empty when nothing says. Thread-safety: reads the environment; call it at
// start-up, before other threads change the environment.
std::string UserLocaleName();

}  // namespace qv
