// The windowed program's language. Its texts, its own and those the core hands
// over, go through Qt's translation system; for English a translator answers from
// the same catalogue (en.po) as the command line, so one translation serves both.
// For Chinese, the texts of record, Qt's own dialogs get Qt's Chinese translation.
//
// Thread-safety: ChooseLanguage and InstallTranslations belong to the user-interface
// thread at start-up; QTr may be called from any thread once they ran.
#pragma once

#include <QFont>
#include <QSettings>
#include <QString>
#include <QTranslator>
#include <string_view>

#include "text/translate.h"

namespace qv {

// Qt's translator over the English catalogue: every context finds the same text;
// a disambiguation names the catalogue entry's context (msgctxt).
class CatalogueTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// The user's setting of the language ("zh" or "en"; none: the system's), kept in the
// per-user settings store under this key.
inline constexpr char kLanguageSettingKey[] = "View/Language";

// Chooses the language for this run and makes it current (SetLanguage): a
// "--lang zh|en" argument, else the user's setting, else the system's locale.
// Needs the application's identity (settings store) set.
Language ChooseLanguage(int argc, char** argv);

// Installs on the running application the translators of the current language,
// replacing those a previous call installed.
void InstallTranslations();

// `text` as the current language shows it, through Qt's translation system.
QString QTr(const char* text);
QString QTr(std::string_view text);

// The font the settings dialogs were designed in: "宋体" (its name in the current
// language) at 10 points; a missing font falls back to the system's.
QFont DialogFont();

// A text of the core (UTF-8) as it is, untranslated: names, paths, numbers.
inline QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace qv
