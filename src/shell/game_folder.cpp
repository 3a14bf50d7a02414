/*
 * Implements the listing rules: which file names the tree shows, and a recursive scan that keeps
 * only folders holding a listed file somewhere below them. ScanFolder starts an empty chain of
 * canonical folder paths that ScanFolderOnce pushes and pops around each recursion, and a folder
 * already on the chain is refused. Entries are sorted ignoring letter case, with the exact bytes
 * deciding ties.
 */
#include "shell/game_folder.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/utf8_path.h"

namespace qv {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Entry {
  std::string name;
  std::filesystem::path path;
  bool folder;
};

bool ScanFolderOnce(const std::filesystem::path& folder, GameFileNode& parent,
                    std::vector<std::filesystem::path>& chain) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path identity = fs::canonical(folder, ec);
  if (ec) return false;
  // Comparing canonical paths catches a link back to any folder still being listed above.
  if (std::find(chain.begin(), chain.end(), identity) != chain.end()) return false;

  std::vector<Entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const bool isFolder = it->is_directory(typeError);
    // An entry whose type cannot be read counts as a file, so it is listed only if its name
    // matches.
    entries.push_back({PathToUtf8(it->path().filename()), it->path(), isFolder && !typeError});
  }
  // An error partway through keeps the entries read so far; only an error with nothing read
  // refuses the folder.
  if (ec && entries.empty()) return false;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const std::string la = Lower(a.name), lb = Lower(b.name);
    // Names equal after lowering fall back to byte order, e.g. "A.bin" before "a.bin", so the
    // order is total.
    return la != lb ? la < lb : a.name < b.name;
  });

  chain.push_back(identity);
  bool added = false;
  for (Entry& entry : entries) {
    if (entry.folder) {
      GameFileNode child{entry.name, true, {}};
      // A sub-folder is kept only when its own scan added something, which prunes empty branches.
      if (ScanFolderOnce(entry.path, child, chain)) {
        parent.children.push_back(std::move(child));
        added = true;
      }
    } else if (IsListedFile(entry.name)) {
      parent.children.push_back({entry.name, false, {}});
      added = true;
    }
  }
  chain.pop_back();
  return added;
}

}  // namespace

std::string StripTrailingBackslashes(std::string path) {
  while (path.size() >= 2 && path.back() == '/') path.pop_back();
  return path;
}

bool IsExistingFolder(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool IsListedFile(std::string_view name) {
  if (name == "DATA0.VLK") return true;
  if (name.size() < 4) return false;
  const std::string tail = Lower(name.substr(name.size() - 4));
  return tail == ".bin" || tail == ".g1l";
}

bool ScanFolder(const std::filesystem::path& folder, GameFileNode& parent) {
  std::vector<std::filesystem::path> chain;
  return ScanFolderOnce(folder, parent, chain);
}

}  // namespace qv
