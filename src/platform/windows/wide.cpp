/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion calls, each in two passes: one
 * asks for the needed length, the other fills a string of exactly that size.
 */
#include "platform/windows/wide.h"

#include <windows.h>

namespace qv {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // Because the length is given explicitly, no terminating null is counted. MB_ERR_INVALID_CHARS
  // makes invalid UTF-8 fail with 0, which gives an empty result.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string narrow(std::size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace qv
