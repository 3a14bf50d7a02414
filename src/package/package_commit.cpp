#include "package/package_commit.h"

#include <set>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace qv {
namespace {

using Renames = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

constexpr char kJournalHead[] = "QVCOMMIT 1\n";
constexpr char kJournalEnd[] = "END\n";

void PutPath(std::string& out, const std::filesystem::path& p) {
  const std::string s = p.string();
  out += std::to_string(s.size());
  out += '\n';
  out += s;
  out += '\n';
}

bool TakePath(const std::string& in, std::size_t& at, std::filesystem::path& p) {
  const std::size_t line = in.find('\n', at);
  if (line == std::string::npos || line == at || line - at > 6) return false;
  std::size_t length = 0;
  for (std::size_t i = at; i < line; ++i) {
    if (in[i] < '0' || in[i] > '9') return false;
    length = length * 10 + std::size_t(in[i] - '0');
  }
  at = line + 1;
  if (length == 0 || in.size() - at < length + 1 || in[at + length] != '\n') return false;
  p = in.substr(at, length);
  at += length + 1;
  return true;
}

// False when the record is not complete.
bool ParseJournal(const std::string& in, Renames& renames) {
  const std::string head = kJournalHead, end = kJournalEnd;
  if (in.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  while (in.compare(at, std::string::npos, end) != 0) {
    std::filesystem::path from, to;
    if (!TakePath(in, at, from) || !TakePath(in, at, to)) return false;
    renames.emplace_back(std::move(from), std::move(to));
  }
  return true;
}

// Every rename whose source is still there, then the folders flushed, then the
// record removed and its folder flushed, so a record never outlives its renames on
// the disk (a later Save's ".new" files must not be taken for this one's).
bool ApplyRenames(FileSystem& fs, const PackageFiles& files, const Renames& renames) {
  bool ok = true;
  std::set<std::filesystem::path> folders{files.Folder()};
  for (const auto& [from, to] : renames) {
    folders.insert(to.parent_path());
    // A source that is gone was renamed before the interruption.
    if (!fs.Rename(from, to) && (fs.Exists(from) || !fs.Exists(to))) ok = false;
  }
  for (const auto& folder : folders)
    if (!fs.SyncFolder(folder)) ok = false;
  if (!ok) return false;
  return fs.Remove(files.Journal()) && fs.SyncFolder(files.Folder());
}

std::vector<std::filesystem::path> Leftovers(const PackageFiles& files) {
  std::vector<std::filesystem::path> list = {
      PackageFiles::Suffixed(files.index, ".part"), PackageFiles::Suffixed(files.index, ".new"),
      PackageFiles::Suffixed(files.Journal(), ".part")};
  for (const auto& data : files.data) {
    list.push_back(PackageFiles::Suffixed(data, ".new"));
    list.push_back(PackageFiles::Suffixed(data, ".part"));
  }
  return list;
}

// Every name in the folders of the package's files: one listing per folder instead
// of a test per possible leftover.
std::set<std::filesystem::path> Present(const PackageFiles& files) {
  std::set<std::filesystem::path> folders{files.Folder()}, present;
  for (const auto& data : files.data) folders.insert(data.parent_path());
  for (const auto& folder : folders) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      present.insert(it->path());
  }
  return present;
}

// A pack's unfinished file ("*.part" in the pack folder) of a writer that was
// killed. Packs are written without the Save's lock, by any process that has the
// game open (an import flushes its packs on threads of its own for as long as it
// runs), and the pack folder is shared by every game of one file name, so a fresh
// one may be another live process's: only one untouched for kStalePartAge is
// taken for a leftover (a writer renames or removes its file within seconds).
bool IsStalePart(const std::filesystem::directory_entry& entry) {
  if (entry.path().extension() != ".part") return false;
  std::error_code ec;
  const auto written = entry.last_write_time(ec);
  return !ec && std::filesystem::file_time_type::clock::now() - written > kStalePartAge;
}

// A ".old" name an earlier version of the tool left beside a data file. Removed
// only when it is a second name of the data file itself; any other ".old" file may
// be the last copy of the old data, and stays.
bool IsStaleOldName(const std::filesystem::path& data) {
  std::error_code ec;
  return std::filesystem::equivalent(PackageFiles::Suffixed(data, ".old"), data, ec) && !ec;
}

}  // namespace

PackageFiles ResolvePackageFiles(FileSystem& fs, const std::filesystem::path& indexPath) {
  PackageFiles files;
  files.index = fs.ResolveLinks(indexPath);
  const auto data = FindDataFiles(fs, indexPath);
  for (int k = 0; k < kMaxDataFiles; ++k) files.data[std::size_t(k)] = fs.ResolveLinks(data[std::size_t(k)]);
  return files;
}

PackageLock::PackageLock(FileSystem& fs, const PackageFiles& files, std::chrono::milliseconds wait)
    : fs_(fs), id_(fs.LockFolder(files.Folder(), wait)) {}

PackageLock::~PackageLock() { fs_.Unlock(id_); }

bool CommitRenames(FileSystem& fs, const PackageFiles& files, const Renames& renames, bool& committed) {
  committed = false;
  // The new files' names must be on the disk before the record that renames them;
  // those beside the record are flushed with it.
  std::set<std::filesystem::path> elsewhere;
  for (const auto& [from, to] : renames)
    if (from.parent_path() != files.Folder()) elsewhere.insert(from.parent_path());
  for (const auto& folder : elsewhere)
    if (!fs.SyncFolder(folder)) return false;
  std::string record = kJournalHead;
  for (const auto& [from, to] : renames) {
    PutPath(record, from);
    PutPath(record, to);
  }
  record += kJournalEnd;
  // WriteFileReplacing writes "<record>.part", flushes it and renames it: the record
  // appears whole or not at all.
  if (!WriteFileReplacing(fs, files.Journal(), record.data(), record.size())) return false;
  committed = true;
  // Past the rename the record is whole, so the Save is decided. Unless its name is
  // on the disk, no rename may go before it; the next open or Save finishes the job.
  if (!fs.SyncFolder(files.Folder())) return false;
  return ApplyRenames(fs, files, renames);
}

Recovery RecoverLocked(FileSystem& fs, const PackageFiles& files, const std::filesystem::path& packFolder) {
  Recovery result = Recovery::Nothing;
  auto present = Present(files);
  if (present.count(files.Journal())) {
    ReadFileResult file = ReadWholeFile(fs, files.Journal());
    Renames renames;
    if (file.status != ReadFileStatus::Ok ||
        !ParseJournal(std::string(reinterpret_cast<const char*>(file.bytes.data()), std::size_t(file.size)), renames))
      return Recovery::Failed;  // never written incomplete: unreadable now, kept for a later try
    if (!ApplyRenames(fs, files, renames)) return Recovery::Failed;
    result = Recovery::Finished;
    present = Present(files);
  }
  for (const auto& path : Leftovers(files)) {
    if (!present.count(path)) continue;
    if (!fs.Remove(path)) return Recovery::Failed;
    if (result == Recovery::Nothing) result = Recovery::Undone;
  }
  for (const auto& data : files.data) {
    if (present.count(PackageFiles::Suffixed(data, ".old")) && IsStaleOldName(data)) {
      if (!fs.Remove(PackageFiles::Suffixed(data, ".old"))) return Recovery::Failed;
      if (result == Recovery::Nothing) result = Recovery::Undone;
    }
  }
  // Unfinished packs of killed writers: the pack they were replacing, if any, is
  // still whole. Fresh ones belong to writers that may still run, and stay.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(packFolder, ec), end; !ec && it != end; it.increment(ec))
    if (IsStalePart(*it)) fs.Remove(it->path());
  return result;
}

Recovery RecoverInterruptedSave(FileSystem& fs, const std::filesystem::path& indexPath,
                                const std::filesystem::path& packFolder) {
  const PackageFiles files = ResolvePackageFiles(fs, indexPath);
  const auto present = Present(files);
  bool found = present.count(files.Journal()) != 0;
  for (const auto& path : Leftovers(files)) found = found || present.count(path);
  for (const auto& data : files.data)
    found = found || (present.count(PackageFiles::Suffixed(data, ".old")) && IsStaleOldName(data));
  std::error_code ec;
  for (std::filesystem::directory_iterator it(packFolder, ec), end; !found && !ec && it != end; it.increment(ec))
    found = IsStalePart(*it);
  if (!found) return Recovery::Nothing;
  // A commit record under another Save's lock: its renames are under way (seconds
  // at most), and until they end the index and the data files do not agree; wait
  // for them rather than read the package half renamed. Other leftovers belong to
  // a Save still writing, whose files are not the package's yet.
  const bool committing = present.count(files.Journal()) != 0;
  PackageLock lock(fs, files, committing ? kSaveLockWait : std::chrono::milliseconds(0));
  if (lock.busy()) return Recovery::Busy;
  return RecoverLocked(fs, files, packFolder);
}

const char* RecoveryText(Recovery recovery) {
  switch (recovery) {
    case Recovery::Finished: return kSaveFinishedText;
    case Recovery::Undone: return kSaveUndoneText;
    case Recovery::Failed: return kSaveRepairFailedText;
    case Recovery::Nothing:
    case Recovery::Busy: return nullptr;
  }
  return nullptr;
}

}  // namespace qv
