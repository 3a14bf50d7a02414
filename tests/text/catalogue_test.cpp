// The catalogue reader, placeholders and Tr.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/catalogue.h"
#include "text/translate.h"

namespace qv {
namespace {

// Restores Chinese whatever the test did.
struct InLanguage {
  // Switching language is global state, so this guard sets it for one scope and its destructor
  // restores Chinese. That way the tests that assert Chinese is current still find it, even after
  // a failing assertion.
  explicit InLanguage(Language language) { SetLanguage(language); }
  ~InLanguage() { SetLanguage(Language::Chinese); }
};

TEST(Catalogue, ReadsEntriesContinuationsEscapesAndContexts) {
  // Covers the header entry, a reference comment, strings continued over several lines with quote,
  // tab and backslash escapes, and the same msgid both with a msgctxt and without one.
  const Catalogue c = Catalogue::Parse(
      "# comment\n"
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
      "#: src/a.cpp\n"
      "msgid \"文件写入失败！\\n \"\nmsgstr \"The file could not be written!\\n \"\n\n"
      "msgid \"\"\n\"选择\\\"是\\\"\\r\\n\"\n\"第二行\\t\\\\\"\nmsgstr \"Choose \\\"Yes\\\"\\r\\n\"\n\"line two\\t\\\\\"\n\n"
      "msgctxt \"in a sentence\"\nmsgid \"声音\"\nmsgstr \"sound\"\n"
      "msgid \"声音\"\nmsgstr \"Sound\"\n"
      "msgid \"未译\"\nmsgstr \"\"\n");
  EXPECT_TRUE(c.errors().empty()) << c.errors().front();
  // The five entries are the write failure, the two-line choice, the context "声音", the plain "声音"
  // and the untranslated "未译".
  ASSERT_EQ(c.entries().size(), 5u);  // the header is left out
  ASSERT_TRUE(c.Find("文件写入失败！\n "));
  EXPECT_EQ(*c.Find("文件写入失败！\n "), "The file could not be written!\n ");
  // The continued pieces are joined without a separator, and the escapes are decoded before the
  // lookup.
  ASSERT_TRUE(c.Find("选择\"是\"\r\n第二行\t\\"));
  EXPECT_EQ(*c.Find("选择\"是\"\r\n第二行\t\\"), "Choose \"Yes\"\r\nline two\t\\");
  EXPECT_EQ(*c.Find("声音", "in a sentence"), "sound");
  EXPECT_EQ(*c.Find("声音"), "Sound");
  EXPECT_EQ(*c.Find("声音", "elsewhere"), "Sound");  // an unknown context falls back
  EXPECT_EQ(c.Find("未译"), nullptr);                // listed, not translated
  EXPECT_EQ(c.Find("没有"), nullptr);
  EXPECT_EQ(c.entries()[1].line, 9);
}

TEST(Catalogue, ReportsWhatItCannotRead) {
  const struct {
    const char* po;
    const char* error;
  } cases[] = {
      {"msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n", "already listed"},
      {"msgid \"a\"\n", "msgid without msgstr"},
      {"msgstr \"b\"\n", "msgstr without msgid"},
      {"msgid \"a\\q\"\nmsgstr \"b\"\n", "not a well-formed string"},
      {"msgid \"a\nmsgstr \"b\"\n", "not a well-formed string"},
      {"msgid \"a\"\nmsgstr \"b\"\nhello\n", "not a PO line"},
      {"\"loose\"\n", "a string outside an entry"},
  };
  for (const auto& c : cases) {
    const Catalogue catalogue = Catalogue::Parse(c.po);
    ASSERT_FALSE(catalogue.errors().empty()) << c.po;
    // Only the first error is checked, and only for a substring, so the message may carry more
    // detail such as a line number.
    EXPECT_NE(catalogue.errors().front().find(c.error), std::string::npos) << catalogue.errors().front();
  }
}

TEST(Placeholders, PrintfAndQtInOrder) {
  using List = std::vector<std::string>;
  // Printf conversions are listed in order of appearance, repeats included, each with its flags,
  // width, precision and length letters.
  EXPECT_EQ(Placeholders("数据块 %d/%d  根：%s  打包方式：%u (%s)%s\n"), (List{"%d", "%d", "%s", "%u", "%s", "%s"}));
  // In "0x%llX" only "%llX" is a placeholder; the "0x" before it is plain text.
  EXPECT_EQ(Placeholders("%.8d_%.5d.bmp %-12s %zu %llu 0x%llX %.1f %08X"),
            (List{"%.8d", "%.5d", "%-12s", "%zu", "%llu", "%llX", "%.1f", "%08X"}));
  // Qt-style numbered placeholders are read with every digit, so "%10" is one placeholder and not
  // "%1" followed by 0.
  EXPECT_EQ(Placeholders("补丁已写入：%1 个数据块，%2 %10"), (List{"%1", "%2", "%10"}));
  // A '%' after a number, the escaped "%%" and a lone '%' at the end all count as plain text.
  EXPECT_EQ(Placeholders("适合 3200% 100%% %"), List{});
}

TEST(Translate, ChineseIsTheTextItselfEnglishComesFromTheCatalogue) {
  static const char text[] = "文件写入失败！\n ";
  ASSERT_EQ(CurrentLanguage(), Language::Chinese);
  // EXPECT_EQ on two char pointers compares addresses, so in Chinese Tr must return the pointer it
  // was given.
  EXPECT_EQ(Tr(text), text);  // the same pointer: output unchanged byte for byte
  EXPECT_EQ(Tr(std::string(text)), text);
  {
    InLanguage english(Language::English);
    EXPECT_STREQ(Tr(text), "The file could not be written!\n ");
    EXPECT_EQ(Tr(std::string(text)), "The file could not be written!\n ");
    // A text that has no catalogue entry comes back as it was, whatever its language.
    EXPECT_STREQ(Tr("不在目录中的文字"), "不在目录中的文字");
    EXPECT_STREQ(Tr("Already English"), "Already English");
    EXPECT_STREQ(TrIn("in a sentence", "声音"), "sound");
    EXPECT_STREQ(Tr("声音"), "Sound");
    char formatted[64];
    // The translated format string must keep the "%zu" so that snprintf can still be given the
    // same arguments.
    std::snprintf(formatted, sizeof formatted, Tr("已还原 %zu 个数据块\n"), std::size_t(3));
    EXPECT_STREQ(formatted, "3 blocks restored\n");
  }
  // Leaving the scope restored Chinese, so the pointer comes back unchanged again.
  EXPECT_EQ(Tr(text), text);
}

TEST(Translate, LanguageOfOptionAndLocale) {
  EXPECT_EQ(ParseLanguage("en"), Language::English);
  EXPECT_EQ(ParseLanguage("EN"), Language::English);
  EXPECT_EQ(ParseLanguage("zh"), Language::Chinese);
  EXPECT_EQ(ParseLanguage("english"), std::nullopt);
  EXPECT_EQ(ParseLanguage(""), std::nullopt);
  // A locale counts as English when it starts with "en" in any case and ends there or goes on with
  // '_', '-', '@' or '.'.
  for (const char* english : {"en", "en_US.UTF-8", "en-GB", "EN_us", "en@quot", "en.UTF-8"})
    EXPECT_EQ(LanguageOfLocale(english), Language::English) << english;
  // Everything else falls back to Chinese, including the empty, C and POSIX locales and "eng",
  // whose "en" is followed by a letter.
  for (const char* chinese : {"", "C", "C.UTF-8", "POSIX", "zh_CN.UTF-8", "zh-TW", "eng", "de_DE.UTF-8"})
    EXPECT_EQ(LanguageOfLocale(chinese), Language::Chinese) << chinese;
}

}  // namespace
}  // namespace qv
