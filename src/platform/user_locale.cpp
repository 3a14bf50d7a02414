/*
 * Finds the user's message locale from the environment, with a Windows interface-language
 * fallback.
 */
#include "platform/user_locale.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/wide.h"
#endif

namespace qv {

std::string UserLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Empty variables are skipped, e.g. LC_ALL="" falls through to LC_MESSAGES.
    if (value && *value) return value;
  }
#ifdef _WIN32
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID id = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (::LCIDToLocaleName(id, locale, LOCALE_NAME_MAX_LENGTH, 0) > 0) return Utf8FromWide(locale);
#endif
  return {};
}

}  // namespace qv
