/*
 * Holds the program's language in an atomic, maps option values and locale names onto it, and
 * routes texts through the English catalogue. Each Tr variant returns its input unchanged unless
 * the language is English and the catalogue finds a translation. Returned pointers point into the
 * static catalogue, so they last the whole run.
 */
#include "text/translate.h"

#include <atomic>
#include <cctype>

namespace qv {

// The text of en.po, built into the program (en_catalogue.cpp, made from en.po).
extern const char kEnglishCatalogueText[];

namespace {

// Relaxed order suffices: only this value is shared, and no other data is published along with it.
std::atomic<Language> currentLanguage{Language::Chinese};

// Lowers only `text`, so `word` must be lower case. "EN_us" matches "en"; "eng" does not, because
// the letter 'g' follows.
bool StartsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  // "en", "en_US", "en-GB", "en.UTF-8", "en@…": the language part ends there.
  return text.size() == word.size() || !std::isalpha(static_cast<unsigned char>(text[word.size()]));
}

}  // namespace

void SetLanguage(Language language) { currentLanguage.store(language, std::memory_order_relaxed); }

Language CurrentLanguage() { return currentLanguage.load(std::memory_order_relaxed); }

std::optional<Language> ParseLanguage(std::string_view name) {
  // The size check rejects "zh-CN" and "en_US", which StartsWithWord alone would accept.
  if (name.size() == 2 && StartsWithWord(name, "zh")) return Language::Chinese;
  if (name.size() == 2 && StartsWithWord(name, "en")) return Language::English;
  return std::nullopt;
}

Language LanguageOfLocale(std::string_view localeName) {
  return StartsWithWord(localeName, "en") ? Language::English : Language::Chinese;
}

const Catalogue& EnglishCatalogue() {
  // A function-local static is built once, even when threads race to be the first caller.
  static const Catalogue catalogue = Catalogue::Parse(kEnglishCatalogueText);
  return catalogue;
}

const char* Tr(const char* text) {
  if (CurrentLanguage() != Language::English || !text) return text;
  const std::string* english = EnglishCatalogue().Find(text);
  return english ? english->c_str() : text;
}

std::string Tr(const std::string& text) {
  if (CurrentLanguage() != Language::English) return text;
  const std::string* english = EnglishCatalogue().Find(text);
  return english ? *english : text;
}

const char* TrIn(const char* context, const char* text) {
  if (CurrentLanguage() != Language::English || !text) return text;
  // A null context looks up the entry that has no context.
  const std::string* english = EnglishCatalogue().Find(text, context ? context : "");
  return english ? english->c_str() : text;
}

}  // namespace qv
