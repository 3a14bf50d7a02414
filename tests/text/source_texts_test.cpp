// The check that no text is left untranslated: every string literal under src/ that
// holds Chinese (as the compiler joins adjacent literals) has an English entry in
// en.po, every entry is still a text of the program, and each translation keeps its
// text's placeholders and line breaks. Comments are not texts. A literal that is
// not shown to the user in a language (a language's own name, a file's fixed bytes)
// carries "Not translated" in a comment on its line or the three lines above.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text/catalogue.h"
#include "text/translate.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// One Chinese literal found in the sources, with the file and the line of its first piece.
struct SourceText {
  std::string text;
  std::string place;  // "src/cli/quorvel_cli_main.cpp:27"
};

// Accepts CJK Symbols and Punctuation, CJK Unified Ideographs, and Halfwidth and Fullwidth Forms.
// These all lie in U+0800 to U+FFFF, so only three-byte UTF-8 sequences can hold them.
bool IsChineseCodePoint(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool HasChinese(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte, and only three-byte sequences are decoded. For
    // example, E6 96 87 gives 0x6000 | 0x580 | 0x07 = U+6587.
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (length == 3 && i + 2 < text.size()) {
      const char32_t c = char32_t(b & 0x0F) << 12 | char32_t(text[i + 1] & 0x3F) << 6 | char32_t(text[i + 2] & 0x3F);
      if (IsChineseCodePoint(c)) return true;
    }
    i += std::size_t(length);
  }
  return false;
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The string literals of one C++ source, adjacent ones joined, escapes decoded.
class LiteralScanner {
 public:
  LiteralScanner(std::string source, std::string name) : s_(std::move(source)), name_(std::move(name)) {}

  // One pass over the source tracks line_, records comments by the line they start on, and joins
  // literals into runs.
  std::vector<SourceText> Scan() {
    std::vector<SourceText> found;
    std::string joined;
    int joinedLine = 0;
    bool open = false;
    std::vector<int> lines;
    // Closes the current run, keeping it only if it holds Chinese, together with the line where it
    // started.
    auto finish = [&] {
      if (open && HasChinese(joined)) {
        found.push_back({joined, name_ + ":" + std::to_string(joinedLine)});
        lines.push_back(joinedLine);
      }
      open = false;
      joined.clear();
    };
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Neither newlines, whitespace nor comments end a run, so literals split over lines or
      // around a comment are joined the way the compiler joins them.
      if (c == '\n') {
        ++line_, ++i_;
      } else if (s_.compare(i_, 2, "//") == 0) {
        const std::size_t end = s_.find('\n', i_);
        // With no newline left, npos as the length takes the rest of the source.
        comments_[line_] += s_.substr(i_, end - i_);
        i_ = end == std::string::npos ? s_.size() : end;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        const std::size_t end = s_.find("*/", i_ + 2);
        const std::size_t stop = end == std::string::npos ? s_.size() : end + 2;
        comments_[line_] += s_.substr(i_, stop - i_);
        // A block comment is stored under the line it starts on, and its newlines still advance
        // line_.
        line_ += int(std::count(s_.begin() + std::ptrdiff_t(i_), s_.begin() + std::ptrdiff_t(stop), '\n'));
        i_ = stop;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (StartsLiteral()) {
        if (!open) open = true, joinedLine = line_;
        joined += ReadLiteral();
      } else if (c == '\'' && !(i_ > 0 && std::isalnum(static_cast<unsigned char>(s_[i_ - 1])) &&
                                !PrefixBefore())) {
        SkipCharLiteral();
        // A character literal is a token between strings, so it ends the run.
        finish();
      } else {
        // Any other token, an identifier or a macro name like PRIX64 included, ends the run.
        finish();
        // An identifier as a whole, so a prefix-like name ("uR") is never a literal.
        if (IsIdentifierChar(c)) {
          while (i_ < s_.size() && IsIdentifierChar(s_[i_]) && !StartsLiteral()) ++i_;
        } else {
          ++i_;
        }
      }
    }
    finish();
    // The comments are all known now, those after a literal on its line too.
    std::vector<SourceText> texts;
    for (std::size_t k = 0; k < found.size(); ++k)
      if (!Exempt(lines[k])) texts.push_back(std::move(found[k]));
    return texts;
  }

 private:
  // Before a quote: nothing, or one of the prefixes u8, u, U, L, each optionally with R.
  bool PrefixBefore() const {
    // Takes the whole identifier before the quote, so that a name which only ends in u or L is not
    // read as a prefix.
    std::size_t j = i_;
    while (j > 0 && IsIdentifierChar(s_[j - 1])) --j;
    const std::string prefix = s_.substr(j, i_ - j);
    return prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
  }

  // A literal begins at the start of a token with an optional prefix and an optional R, then a
  // double quote; a name like "uR" or "xL" is not one.
  bool StartsLiteral() const {
    if (i_ > 0 && IsIdentifierChar(s_[i_ - 1])) return false;
    std::size_t j = i_;
    for (const char* prefix : {"u8", "u", "U", "L"})
      if (s_.compare(j, std::strlen(prefix), prefix) == 0) {
        j += std::strlen(prefix);
        break;
      }
    if (j < s_.size() && s_[j] == 'R') ++j;
    return j < s_.size() && s_[j] == '"';
  }

  std::string ReadLiteral() {
    std::string out;
    while (s_[i_] != '"' && s_[i_] != 'R') ++i_;  // the prefix
    if (s_[i_] == 'R') {
      const std::size_t open = s_.find('(', i_);
      // Builds the raw string's closing sequence from its delimiter. R"x(原始"字符串)x" gives the end
      // )x" and the content 原始"字符串.
      const std::string end = ")" + s_.substr(i_ + 2, open - i_ - 2) + "\"";
      const std::size_t close = s_.find(end, open);
      out = s_.substr(open + 1, close - open - 1);
      // A raw string may span lines, and its newlines are counted so that later places stay right.
      line_ += int(std::count(out.begin(), out.end(), '\n'));
      i_ = close + end.size();
      return out;
    }
    for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
      if (s_[i_] != '\\') {
        out += s_[i_];
        continue;
      }
      const char e = s_[++i_];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'a': out += '\a'; break;
        case '0': out += '\0'; break;
        case '\\': case '"': case '\'': case '?': out += e; break;
        case 'x': {
          std::size_t k = i_ + 1;
          while (k < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[k]))) ++k;
          // A hex escape takes every hex digit that follows, as C++ does, and keeps its value as
          // one byte.
          out += char(std::stoi(s_.substr(i_ + 1, k - i_ - 1), nullptr, 16));
          i_ = k - 1;
          break;
        }
        // A backslash before a newline joins two lines: nothing is added to the text, but the line
        // is still counted.
        case '\n': ++line_; break;  // a continued line
        // Any other escape is kept with its backslash, so octal escapes other than \0 are not
        // decoded.
        default: out += '\\', out += e;
      }
    }
    // Steps past the closing quote.
    ++i_;
    return out;
  }

  // A backslash skips the next character, so an escaped quote does not end the literal.
  void SkipCharLiteral() {
    for (++i_; i_ < s_.size() && s_[i_] != '\''; ++i_)
      if (s_[i_] == '\\') ++i_;
    ++i_;
  }

  // Checks the literal's line and the three above. The comments are looked up after the whole
  // scan, so a comment that follows the literal on its own line counts too.
  bool Exempt(int line) const {
    for (int l = line - 3; l <= line; ++l) {
      const auto it = comments_.find(l);
      if (it != comments_.end() && it->second.find("Not translated") != std::string::npos) return true;
    }
    return false;
  }

  std::string s_, name_;
  std::size_t i_ = 0;
  int line_ = 1;
  std::map<int, std::string> comments_;  // by line
};

// QV_SOURCE_FOLDER is the src/ folder given by the build. Only .cpp, .h and .c files are read.
std::vector<SourceText> ProgramTexts() {
  std::vector<SourceText> texts;
  const fs::path root = QV_SOURCE_FOLDER;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".c"))
      files.push_back(entry.path());
  }
  // Sorting by path keeps the order of the reported texts the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string name = "src/" + fs::relative(file, root).generic_string();
    for (auto& text : LiteralScanner(content.str(), name).Scan()) texts.push_back(std::move(text));
  }
  return texts;
}

// `text` as a PO string, for pasting into en.po.
std::string PoString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

TEST(SourceTexts, TheScannerFindsWhatTheCompilerSees) {
  // The sample covers a comment, a block comment, a run joined over a comment, a text without
  // Chinese, a character literal, a digit separator, a raw string, a prefix, a macro between
  // literals and an exempt line.
  const std::string source =
      "// \"注释里的字\" is a comment\n"
      "/* \"也是注释\" */\n"
      "const char a[] = \"第一段\"  // joined\n"
      "    \"第二段\\n\";\n"
      "f(\"English only\", 'x', 1'000, \"引号\\\"里\");\n"
      "g(R\"x(原始\"字符串)x\", u8\"前缀\");\n"
      "h(\"%.8\" PRIX64, \"宏后\");\n"
      "const char* n = \"中文\";  // Not translated: a language's own name.\n";
  const auto found = LiteralScanner(source, "x.cpp").Scan();
  std::vector<std::string> texts;
  for (const auto& t : found) texts.push_back(t.text + "@" + t.place);
  EXPECT_EQ(texts, (std::vector<std::string>{"第一段第二段\n@x.cpp:3", "引号\"里@x.cpp:5", "原始\"字符串@x.cpp:6",
                                             "前缀@x.cpp:6", "宏后@x.cpp:7"}));
}

TEST(SourceTexts, EveryTextHasItsTranslationAndEveryEntryATextOfTheProgram) {
#ifdef _WIN32
  GTEST_SKIP() << "the source tree is checked by the build on the system it lives on";
#endif
  const Catalogue& catalogue = EnglishCatalogue();
  for (const std::string& error : catalogue.errors()) ADD_FAILURE() << "en.po " << error;

  const std::vector<SourceText> texts = ProgramTexts();
  // Fewer than 300 texts means that the folder was wrong or empty, not that the program has few
  // texts.
  ASSERT_GT(texts.size(), 300u) << "the sources were not found under " << QV_SOURCE_FOLDER;
  std::set<std::string> inProgram;
  std::string missing;
  std::set<std::string> listedMissing;
  for (const SourceText& t : texts) {
    inProgram.insert(t.text);
    bool translated = catalogue.Find(t.text) != nullptr;
    for (const auto& entry : catalogue.entries())
      if (!translated && entry.source == t.text && !entry.translation.empty()) translated = true;
    // Each missing text is reported once, at its first place, as a PO entry ready to be pasted.
    if (!translated && listedMissing.insert(t.text).second)
      missing += "#: " + t.place + "\nmsgid " + PoString(t.text) + "\nmsgstr \"\"\n\n";
  }
  EXPECT_TRUE(missing.empty()) << "Texts without an English translation in src/text/en.po:\n\n" << missing;

  for (const auto& entry : catalogue.entries()) {
    const std::string where = "en.po line " + std::to_string(entry.line) + " " + PoString(entry.source);
    // An entry whose source is no longer found in the program fails the test.
    EXPECT_TRUE(inProgram.count(entry.source)) << where << ": no longer a text of the program";
    EXPECT_FALSE(entry.translation.empty()) << where << ": not translated";
    EXPECT_FALSE(HasChinese(entry.translation)) << where << ": the translation holds Chinese";
    EXPECT_EQ(Placeholders(entry.translation), Placeholders(entry.source))
        << where << ": the translation's placeholders differ";
    // The numbers of '\n' and of '\r' must each match the source, since both change how the text
    // is laid out.
    for (const char c : {'\n', '\r'})
      EXPECT_EQ(std::count(entry.translation.begin(), entry.translation.end(), c),
                std::count(entry.source.begin(), entry.source.end(), c))
          << where << ": the translation has other line breaks";
    // A source that ends in a newline and a blank must keep that ending in its translation, and a
    // source without it must not gain it.
    const auto endsWithBreakAndBlank = [](const std::string& s) {
      return s.size() >= 2 && s.compare(s.size() - 2, 2, "\n ") == 0;
    };
    EXPECT_EQ(endsWithBreakAndBlank(entry.translation), endsWithBreakAndBlank(entry.source))
        << where << ": the text's closing line break and blank belong to it";
  }
}

}  // namespace
}  // namespace qv
