/*
 * Picks the language for the run and installs Qt translators to match. For English, a translator
 * answers every lookup from the English catalogue; for any other language, Qt's Chinese base
 * translation is loaded for Qt's own dialogs. QTr sends every text through
 * QCoreApplication::translate in the one context, so the installed translator decides what is
 * shown.
 */
#include "shell/translator.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <cstring>
#include <string>

#include "platform/user_locale.h"

namespace qv {
namespace {

// The context every text of the program is translated in.
constexpr char kContext[] = "Quorvel";

// Arguments after the program name are scanned, and the first "--lang" wins, either as a separate
// value or as "--lang=" with the value attached; a "--lang" with nothing after it is ignored.
std::optional<Language> LanguageArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc) return ParseLanguage(argv[i + 1]);
    if (std::strncmp(argv[i], "--lang=", 7) == 0) return ParseLanguage(argv[i] + 7);
  }
  return std::nullopt;
}

// Held as a QPointer, so it reads null once the translator object has been deleted.
QPointer<QTranslator> installed;

}  // namespace

QString CatalogueTranslator::translate(const char*, const char* sourceText, const char* disambiguation,
                                       int) const {
  // The context and the count are ignored; an empty answer lets Qt fall back to the source text.
  if (!sourceText) return {};
  const std::string* english = EnglishCatalogue().Find(sourceText, disambiguation ? disambiguation : "");
  return english ? QString::fromStdString(*english) : QString();
}

Language ChooseLanguage(int argc, char** argv) {
  std::optional<Language> language = LanguageArgument(argc, argv);
  if (!language) {
    const QString kept = QSettings().value(QString::fromLatin1(kLanguageSettingKey)).toString();
    language = ParseLanguage(kept.toStdString());
  }
  if (!language) language = LanguageOfLocale(UserLocaleName());
  SetLanguage(*language);
  return *language;
}

void InstallTranslations() {
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  if (CurrentLanguage() == Language::English) {
    installed = new CatalogueTranslator(qApp);
  } else {
    // Qt's own dialogs (the file dialogs) speak the program's language.
    installed = new QTranslator(qApp);
    if (!installed->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      // Without Qt's Chinese file no translator is installed; the program's own Chinese texts are
      // shown as they stand.
      delete installed;
      return;
    }
  }
  QCoreApplication::installTranslator(installed);
}

QString QTr(const char* text) { return QCoreApplication::translate(kContext, text); }

QString QTr(std::string_view text) { return QTr(std::string(text).c_str()); }

QFont DialogFont() {
  // The family name passes through QTr as well, so the English catalogue can give the font's
  // English name.
  QFont font(QTr("宋体"));
  font.setPointSize(10);
  return font;
}

}  // namespace qv
