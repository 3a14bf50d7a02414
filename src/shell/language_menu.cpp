#include "shell/language_menu.h"

#include <QActionGroup>
#include <QSettings>

#include "shell/language_menu.h"
#include "shell/translator.h"


namespace qv {

// English: "The chosen language is used from the next start of the program."
constexpr char kLanguageLaterText[] = "重新启动程序后使用所选的语言。";

QMenu* NewLanguageMenu(Ui& ui, QWidget* parent) {
  auto* menu = new QMenu(QTr("语言(&L)"), parent);  // English: "&Language"
  menu->setObjectName(QStringLiteral("languageMenu"));
  auto* group = new QActionGroup(menu);
  struct Choice {
    const char* name;  // each language named in itself
    const char* code;
    Language language;
  };
  const Choice choices[] = {{"中文", "zh", Language::Chinese},  // Not translated: a language's own name.
                            {"English", "en", Language::English}};
  for (const Choice& choice : choices) {
    QAction* action = menu->addAction(QString::fromUtf8(choice.name));
    action->setObjectName(QStringLiteral("language_%1").arg(QString::fromLatin1(choice.code)));
    action->setCheckable(true);
    action->setChecked(choice.language == CurrentLanguage());
    group->addAction(action);
    const QString code = QString::fromLatin1(choice.code);
    QObject::connect(action, &QAction::triggered, menu, [&ui, code] {
      QSettings settings;
      if (settings.value(QString::fromLatin1(kLanguageSettingKey)).toString() == code) return;
      settings.setValue(QString::fromLatin1(kLanguageSettingKey), code);
      ui.Tell(kLanguageLaterText);
    });
  }
  return menu;
}

}  // namespace qv
