// The windowed program in English: the language chosen at start-up (--lang, the
// user's setting, the locale), every text of the windows through Qt's translation
// system, the core's texts included, and the 语言 menu keeping the choice.
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <cstdlib>
#include <map>
#include <optional>

#include "model/texts.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/translator.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

// LC_ALL as a test wants it, and the program back in Chinese afterwards.
class LocaleGuard {
 public:
  explicit LocaleGuard(const char* lcAll) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    qputenv("LC_ALL", lcAll);
  }
  ~LocaleGuard() {
    if (old_) qputenv("LC_ALL", old_->c_str());
    else qunsetenv("LC_ALL");
    QSettings().remove(QString::fromLatin1(kLanguageSettingKey));
    SetLanguage(Language::Chinese);
    InstallTranslations();
  }

 private:
  std::optional<std::string> old_;
};

bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

// The texts of every menu of the menu bar and of their items, submenus included.
void CollectMenuTexts(const QList<QAction*>& actions, QStringList& texts) {
  for (QAction* action : actions) {
    if (action->isSeparator()) continue;
    // Each language is named in itself in the 语言 menu.
    if (action->objectName().startsWith(QStringLiteral("language_"))) continue;
    texts << action->text() << action->statusTip();
    if (action->menu()) CollectMenuTexts(action->menu()->actions(), texts);
  }
}

Language Choose(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvel");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return ChooseLanguage(int(argv.size()), argv.data());
}

TEST_F(ShellTest, UnderAnEnglishLocaleEveryTextOfTheWindowsIsEnglish) {
  LocaleGuard english("en_US.UTF-8");
  ASSERT_EQ(Choose({}), Language::English);
  Start();
  QStringList menus;
  for (QAction* action : frame().menuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"&File", "B&rowse", "Vie&w", "&Batch", "&Help"}));
  QStringList texts;
  CollectMenuTexts(frame().menuBar()->actions(), texts);
  for (const QString& text : texts) EXPECT_FALSE(HasChinese(text)) << text.toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("&Open"))) << texts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Create patch...")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Zoom in")));
  EXPECT_EQ(frame().findChild<QLabel*>(QStringLiteral("idlePane"))->text(), QStringLiteral("Ready"));
  // English menus mark a letter of the word, each letter once per menu, not "(&Z)".
  for (QAction* menu : frame().menuBar()->actions()) {
    std::map<QChar, QString> mnemonics;
    for (QAction* action : menu->menu()->actions()) {
      const QString text = action->text();
      if (action->isSeparator() || text.isEmpty()) continue;
      EXPECT_FALSE(text.contains(QStringLiteral("(&"))) << text.toStdString();
      const qsizetype at = text.indexOf(QLatin1Char('&'));
      if (at < 0 || at + 1 >= text.size()) continue;
      const auto [it, fresh] = mnemonics.emplace(text.at(at + 1).toLower(), text);
      EXPECT_TRUE(fresh) << text.toStdString() << " and " << it->second.toStdString();
    }
  }

  // The core's texts: the title and the status pane it formats, and a box it tells.
  OpenPackage();
  EXPECT_EQ(Title(), "Quorvel:    Block 1/19999  Frame 1/2");
  EXPECT_EQ(SizePane(), "Picture size:  8 X 4");
  // A sound frame's text of record, also after the menus' update.
  Key(frame().view(), Qt::Key_X);
  EXPECT_EQ(SizePane(), "This is a sound file!");
  Key(frame().view(), Qt::Key_Z);
  app_->host().Tell(kFileWriteFailedText);
  ASSERT_FALSE(script_->boxes.empty());
  EXPECT_EQ(script_->boxes.back(), "Quorvel|The file could not be written!\n ");
}

TEST_F(ShellTest, TheLanguageComesFromTheArgumentThenTheSettingThenTheLocale) {
  LocaleGuard locale("zh_CN.UTF-8");
  EXPECT_EQ(Choose({}), Language::Chinese);
  QSettings().setValue(QString::fromLatin1(kLanguageSettingKey), QStringLiteral("en"));
  EXPECT_EQ(Choose({}), Language::English);
  EXPECT_EQ(Choose({"--lang", "zh"}), Language::Chinese);
  EXPECT_EQ(Choose({"--lang=en"}), Language::English);
}

TEST_F(ShellTest, TheLanguageMenuKeepsTheChoiceForTheNextStart) {
  LocaleGuard locale("C.UTF-8");
  ASSERT_EQ(Choose({}), Language::Chinese);
  Start();
  auto* menu = frame().findChild<QMenu*>(QStringLiteral("languageMenu"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->title(), QStringLiteral("语言(&L)"));
  auto* chinese = menu->findChild<QAction*>(QStringLiteral("language_zh"));
  auto* english = menu->findChild<QAction*>(QStringLiteral("language_en"));
  ASSERT_TRUE(chinese && english);
  EXPECT_TRUE(chinese->isChecked());
  EXPECT_EQ(english->text(), QStringLiteral("English"));
  english->trigger();
  EXPECT_EQ(QSettings().value(QString::fromLatin1(kLanguageSettingKey)).toString(), QStringLiteral("en"));
  ASSERT_FALSE(script_->boxes.empty());
  EXPECT_EQ(script_->boxes.back(), "Quorvel|重新启动程序后使用所选的语言。");
  // The open windows keep their language until the next start.
  EXPECT_EQ(CurrentLanguage(), Language::Chinese);
  EXPECT_EQ(Choose({}), Language::English);
}

}  // namespace
}  // namespace qv::shelltest
