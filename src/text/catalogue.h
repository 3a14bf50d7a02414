// A translation catalogue: pairs of a source text (the Chinese text of record, as
// the program writes it) and its translation, read from the text of a gettext PO
// file (msgctxt, msgid, msgstr; "\n", "\r", "\t", "\\" and "\"" escapes; adjacent
// strings joined). The PO form is one that translators' tools read and write.
//
// Ownership: a Catalogue owns copies of its texts; pointers it hands out stay valid
// for its lifetime. Thread-safety: Parse builds it; after that every const member
// may be called from any number of threads at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

class Catalogue {
 public:
  struct Entry {
    std::string context;      // msgctxt; empty when the entry has none
    std::string source;       // msgid: the text of record
    std::string translation;  // msgstr; empty when not yet translated
    int line = 0;             // line of its msgid in the PO text, from 1
  };

  // Reads `poText`. The header entry (empty msgid) is skipped. What cannot be read
  // is left out and described in errors(), one line each ("line N: ...").
  static Catalogue Parse(std::string_view poText);

  // The translation of `source` in `context`, falling back to the entry without a
  // context; nullptr when there is none or it is empty. The pointer lives as long
  // as the catalogue.
  const std::string* Find(std::string_view source, std::string_view context = {}) const;

  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  std::vector<Entry> entries_;
  std::vector<std::string> errors_;
  // context + '\x04' + source (gettext's own key form) -> index into entries_.
  std::unordered_map<std::string, std::size_t> index_;
};

// The format placeholders of `text` in order: printf conversions ("%d", "%.8X",
// "%-12s", "%zu"; "%%" is none) and Qt's numbered ones ("%1" … "%99"). A translation
// keeps the same list as its source.
std::vector<std::string> Placeholders(std::string_view text);

}  // namespace qv
