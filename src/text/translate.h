// The language the program speaks, and the translation of its texts. The texts of
// record are Chinese and written in the source as they are shown; an English
// translation of each lives in the catalogue en.po, built into the program. Both
// front ends choose the language once at start-up (SetLanguage); every text then
// goes through Tr where it is used, before it is formatted.
//
// Thread-safety: SetLanguage is meant for start-up, before other threads run (a
// later call is safe, but a thread may go on using the language it saw before).
// Everything else may be called from any thread at any time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/catalogue.h"

namespace qv {

enum class Language { Chinese, English };

// The language of every Tr from now on. Chinese until a front end says otherwise.
void SetLanguage(Language language);
Language CurrentLanguage();

// The value of a --lang option: "zh" or "en" (any case); nullopt for anything else.
std::optional<Language> ParseLanguage(std::string_view name);
// The language for a locale name as the system gives it ("en_US.UTF-8", "en-GB",
// "zh_CN.UTF-8", "C", ""): English for a name of the English language, Chinese for
// every other.
Language LanguageOfLocale(std::string_view localeName);

// `text` in the current language: the catalogue's translation when the language is
// English and the catalogue has one, else `text` itself (the same pointer or an
// equal string, so Chinese output is unchanged byte for byte). A format string
// keeps its placeholders in the translation, so the result formats the same
// arguments. The returned pointer stays valid for the whole run.
const char* Tr(const char* text) __attribute__((format_arg(1)));
std::string Tr(const std::string& text);
// The same for a text whose translation depends on where it stands (a msgctxt in
// the catalogue), falling back to the entry without a context.
const char* TrIn(const char* context, const char* text) __attribute__((format_arg(2)));

// The English catalogue, read once on first use.
const Catalogue& EnglishCatalogue();

}  // namespace qv
