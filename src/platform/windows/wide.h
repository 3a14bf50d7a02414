// UTF-8 and UTF-16 text for the wide-character calls of the Windows platform layer.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Invalid UTF-8 gives an empty string (no file or library has that name).
std::wstring WideFromUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace qv
