/*
 * Parses the text of a gettext PO file into translation entries and looks up translations. Entries
 * are indexed by context and source joined with a separator byte. Parse runs a small state machine
 * over the lines and never stops at an error: each problem is logged with its line number and only
 * the affected entry is dropped. Find tries the given context first and then the entry without
 * context. Placeholders lists the printf and Qt-style placeholders of a text in order.
 */
#include "text/catalogue.h"

#include <cstring>

namespace qv {
namespace {

// Context and msgid are joined by byte 0x04, as gettext does. An entry without msgctxt gets the
// key "\x04" + source, the same key Find builds for an empty context.
constexpr char kContextSeparator = '\x04';

std::string Key(std::string_view context, std::string_view source) {
  std::string key;
  key.reserve(context.size() + 1 + source.size());
  key.append(context).push_back(kContextSeparator);
  key.append(source);
  return key;
}

// The C string at the start of `rest` ("..." with escapes), appended to `out`.
// False when it is not one.
bool ReadQuoted(std::string_view rest, std::string& out) {
  std::size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  // Blanks may precede the opening quote. After the closing quote only blanks or CR may follow, so
  // a trailing comment makes the string fail.
  if (i >= rest.size() || rest[i] != '"') return false;
  for (++i; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '"') {
      for (++i; i < rest.size(); ++i)
        if (rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\r') return false;
      return true;
    }
    if (c == '\\') {
      if (++i >= rest.size()) return false;
      switch (rest[i]) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case '\\': c = '\\'; break;
        case '"': c = '"'; break;
        // Only these five escapes are accepted; any other makes the string malformed. Characters
        // are appended to `out`, so continuation lines concatenate.
        default: return false;
      }
    }
    out.push_back(c);
  }
  return false;  // no closing quote
}

}  // namespace

Catalogue Catalogue::Parse(std::string_view poText) {
  Catalogue catalogue;
  enum class Field { None, Context, Source, Translation };
  Field field = Field::None;
  Entry entry;
  bool hasContext = false, hasSource = false, hasTranslation = false, broken = false;

  // Commits the pending entry only if it has msgid and msgstr, logged no error and has a non-empty
  // source, so the empty-msgid header is skipped silently. A duplicate key keeps the first entry
  // and logs an error at the later msgid's line. A broken entry is dropped without a further
  // message, since its error is already logged.
  auto finish = [&] {
    if (hasSource && hasTranslation && !broken && !entry.source.empty()) {
      const std::string key = Key(entry.context, entry.source);
      if (catalogue.index_.count(key)) {
        catalogue.errors_.push_back("line " + std::to_string(entry.line) + ": the text is already listed");
      } else {
        catalogue.index_.emplace(key, catalogue.entries_.size());
        catalogue.entries_.push_back(std::move(entry));
      }
    } else if ((hasSource || hasContext) && !broken && !hasTranslation) {
      catalogue.errors_.push_back("line " + std::to_string(entry.line) + ": msgid without msgstr");
    }
    entry = Entry{};
    hasContext = hasSource = hasTranslation = broken = false;
    field = Field::None;
  };

  int lineNumber = 0;
  std::size_t at = 0;
  // The `<=` reads a final line that has no newline. A trailing newline yields an empty last line,
  // which is skipped.
  while (at <= poText.size()) {
    std::size_t end = poText.find('\n', at);
    if (end == std::string_view::npos) end = poText.size();
    std::string_view line = poText.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line[0] == '#') continue;

    auto fail = [&](const char* what) {
      catalogue.errors_.push_back("line " + std::to_string(lineNumber) + ": " + what);
      broken = true;
    };
    // The keyword must be followed by the end of the line, a space or a quote. "msgid_plural" or
    // "msgstr[0]" therefore fall through to "not a PO line", which breaks the entry.
    auto starts = [&](std::string_view keyword) {
      return line.substr(0, keyword.size()) == keyword &&
             (line.size() == keyword.size() || line[keyword.size()] == ' ' || line[keyword.size()] == '"');
    };
    std::string* target = nullptr;
    std::string_view rest;
    if (starts("msgctxt")) {
      // A msgctxt after context or msgid starts a new entry, while a msgid after a lone msgctxt
      // keeps that context.
      if (hasContext || hasSource) finish();
      hasContext = true, field = Field::Context, target = &entry.context, rest = line.substr(7);
    } else if (starts("msgid")) {
      if (hasSource) finish();
      hasSource = true, field = Field::Source, target = &entry.source, rest = line.substr(5);
      // Error messages about this entry cite the msgid's line.
      entry.line = lineNumber;
    } else if (starts("msgstr")) {
      // `field` stays unchanged here, so following quoted lines still extend the earlier field.
      if (!hasSource || hasTranslation) {
        fail("msgstr without msgid");
        continue;
      }
      hasTranslation = true, field = Field::Translation, target = &entry.translation, rest = line.substr(6);
    } else if (line[0] == '"') {
      switch (field) {
        case Field::Context: target = &entry.context; break;
        case Field::Source: target = &entry.source; break;
        case Field::Translation: target = &entry.translation; break;
        case Field::None: break;
      }
      if (!target) {
        fail("a string outside an entry");
        continue;
      }
      rest = line;
    } else {
      fail("not a PO line");
      continue;
    }
    if (!ReadQuoted(rest, *target)) fail("not a well-formed string");
  }
  // The last entry has no later keyword to close it.
  finish();
  return catalogue;
}

// An empty translation counts as missing, so such an entry falls back to the one without context
// or yields null. The returned pointer points into entries_.
const std::string* Catalogue::Find(std::string_view source, std::string_view context) const {
  auto find = [&](std::string_view ctx) -> const std::string* {
    const auto it = index_.find(Key(ctx, source));
    if (it == index_.end() || entries_[it->second].translation.empty()) return nullptr;
    return &entries_[it->second].translation;
  };
  if (!context.empty())
    if (const std::string* found = find(context)) return found;
  return find({});
}

// A "%%" is a literal percent sign and is skipped.
std::vector<std::string> Placeholders(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '%') {
      i = j;
      continue;
    }
    if (j < text.size() && text[j] >= '1' && text[j] <= '9') {
      // Qt's %1 … %99.
      std::size_t k = j + 1;
      if (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
      found.emplace_back(text.substr(i, k - i));
      i = k - 1;
      continue;
    }
    // printf: flags, width, precision, length, conversion.
    while (j < text.size() && std::strchr("-+ #0", text[j])) ++j;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '*')) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '*')) ++j;
    }
    while (j < text.size() && std::strchr("hljztL", text[j])) ++j;
    // Flags, width, precision and length must end in a conversion letter, so "%-5.2f" is one
    // placeholder. A '%' without one adds nothing.
    if (j < text.size() && std::strchr("diouxXeEfFgGaAcspn", text[j])) {
      found.emplace_back(text.substr(i, j + 1 - i));
      i = j;
    }
    // Anything else is a plain '%' ("3200%").
  }
  return found;
}

}  // namespace qv
