#include "cli/cli_file_system.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace qv::cli {
namespace {

// Flushes and removals waiting on the disk at once; they wait, they do not compute.
constexpr unsigned kDiskThreads = 16;

}  // namespace

CliFileSystem::CliFileSystem(const std::filesystem::path& toolFolder)
    : packs_(toolFolder / "temppacks") {}

CliFileSystem::~CliFileSystem() {
  {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return queue_.empty() && flushing_ == 0; });
    stop_ = true;
  }
  queued_.notify_all();
  flushers_.Join();
}

bool CliFileSystem::InPacks(const std::filesystem::path& path) const {
  // Packs live one folder below: temppacks/<open file's name>/<block>.sbd.
  const auto rel = path.lexically_normal().lexically_relative(packs_.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// A pack's name, final or being written: "%.8d.sbd" or "%.8d.sbd.part", one folder
// below the temppacks folder.
bool CliFileSystem::IsPack(const std::filesystem::path& path, bool part) const {
  const auto rel = path.lexically_normal().lexically_relative(packs_.lexically_normal());
  if (std::distance(rel.begin(), rel.end()) != 2 || *rel.begin() == "..") return false;
  std::string name = path.filename().string();
  if (part) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".part") != 0) return false;
    name.resize(name.size() - 5);
  }
  return name.size() == 12 && name.compare(8, 4, ".sbd") == 0 && name.find_first_not_of("0123456789") == 8;
}

// Another file beside the packs (the folder's owner record): no pack renames it, so
// it needs no wait.
bool CliFileSystem::BesidePacks(const std::filesystem::path& path) const {
  const auto rel = path.lexically_normal().lexically_relative(packs_.lexically_normal());
  return std::distance(rel.begin(), rel.end()) == 2 && *rel.begin() != ".." && !IsPack(path, false) &&
         !IsPack(path, true);
}

void CliFileSystem::Drain() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return queue_.empty() && flushing_ == 0; });
}

void CliFileSystem::Settle(const std::filesystem::path& path) {
  if (InPacks(path) && !BesidePacks(path)) Drain();
}

void CliFileSystem::DeferPackFlushes(bool on) {
  if (!on) Drain();
  std::lock_guard lock(mutex_);
  defer_ = on;
  // Fewer flushers when the system refuses some; none at all is an error.
  if (on && flushers_.size() < kDiskThreads) {
    flushers_.Start(kDiskThreads - flushers_.size(), [this](unsigned) { Flush(); });
    if (flushers_.empty()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
}

std::vector<std::filesystem::path> CliFileSystem::TakeFailedPacks() {
  Drain();
  std::lock_guard lock(mutex_);
  return std::exchange(failed_, {});
}

void CliFileSystem::Flush() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const Pending pending = queue_.front();
    queue_.pop_front();
    ++flushing_;
    lock.unlock();
    // The pack takes its name only once its bytes are on the disk.
    bool ok = FileSystem::Sync(pending.fd);
    FileSystem::Close(pending.fd);
    ok = ok && FileSystem::Rename(pending.from, pending.to);
    if (!ok) FileSystem::Remove(pending.from);
    lock.lock();
    if (!ok) failed_.push_back(pending.to);
    --flushing_;
    // Only the last pack wakes those waiting for all of them.
    if (queue_.empty() && flushing_ == 0) settled_.notify_all();
  }
}

int CliFileSystem::OpenRead(const std::filesystem::path& path) {
  Settle(path);
  return CopiedViewFileSystem::OpenRead(path);
}

int CliFileSystem::OpenReadWrite(const std::filesystem::path& path) {
  Settle(path);
  return CopiedViewFileSystem::OpenReadWrite(path);
}

int CliFileSystem::Create(const std::filesystem::path& path) {
  const bool part = IsPack(path, true);
  if (!part) Settle(path);
  const int fd = FileSystem::Create(path);
  if (fd < 0) return fd;
  std::lock_guard lock(mutex_);
  if (part && defer_) parts_[fd] = path;
  return fd;
}

bool CliFileSystem::Sync(int fd) {
  {
    std::lock_guard lock(mutex_);
    // A deferred pack is flushed before it is renamed, on the flusher.
    if (parts_.count(fd)) return true;
  }
  return FileSystem::Sync(fd);
}

void CliFileSystem::Close(int fd) {
  {
    std::lock_guard lock(mutex_);
    // Kept open until the flusher has flushed it.
    if (parts_.count(fd)) {
      closedParts_.insert(fd);
      return;
    }
  }
  FileSystem::Close(fd);
}

bool CliFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = parts_.begin(); it != parts_.end(); ++it) {
      if (it->second != from || !closedParts_.count(it->first)) continue;
      queue_.push_back({it->first, from, to});
      closedParts_.erase(it->first);
      parts_.erase(it);
      queued_.notify_one();
      return true;
    }
  }
  Settle(from);
  Settle(to);
  return FileSystem::Rename(from, to);
}

bool CliFileSystem::Remove(const std::filesystem::path& path) {
  {
    // A pack whose writing failed: its descriptor is closed with it.
    std::lock_guard lock(mutex_);
    for (auto it = parts_.begin(); it != parts_.end(); ++it) {
      if (it->second != path) continue;
      if (closedParts_.erase(it->first)) FileSystem::Close(it->first);
      parts_.erase(it);
      break;
    }
  }
  Settle(path);
  return FileSystem::Remove(path);
}

std::vector<bool> CliFileSystem::RemoveEach(const std::vector<std::filesystem::path>& paths) {
  std::vector<char> removed(paths.size(), 0);
  ForEachOnThreads(paths.size(), kDiskThreads, [&](std::size_t i) { removed[i] = CliFileSystem::Remove(paths[i]); });
  return std::vector<bool>(removed.begin(), removed.end());
}

bool CliFileSystem::Link(const std::filesystem::path& from, const std::filesystem::path& to) {
  Settle(from);
  Settle(to);
  return FileSystem::Link(from, to);
}

bool CliFileSystem::Exists(const std::filesystem::path& path) {
  Settle(path);
  return FileSystem::Exists(path);
}

bool CliFileSystem::IsRegularFile(const std::filesystem::path& path) {
  Settle(path);
  return FileSystem::IsRegularFile(path);
}

std::vector<std::string> CliFileSystem::ListFolder(const std::filesystem::path& folder) {
  Settle(folder);
  return FileSystem::ListFolder(folder);
}

}  // namespace qv::cli
