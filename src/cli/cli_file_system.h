// The command line's file system: the POSIX one with block reads copied instead of
// mapped (CopiedViewFileSystem), and the temporary packs of a batch import written
// without waiting for the disk once per block:
//
// While DeferPackFlushes is on, a temporary pack ("%.8d.sbd") written as
// "<pack>.part", flushed, closed and renamed to "<pack>" in the tool folder's temppacks folder is
// flushed and renamed by flusher threads of its own, each pack in that order, so
// that a pack never carries its final name before its bytes are on the disk. The
// job goes on meanwhile instead of waiting for each flush, and several packs are
// flushed at once: the file system then commits their flushes together (one
// flush after another costs a journal commit each). Any later call that names a path in
// the temppacks folder (opening, listing, removing a pack) first waits until every
// pending pack has its name, except for the files beside the packs (the folder's
// owner record, read before every pack: no pack renames it, and waiting there would
// flush the packs one by one again), and turning the deferral off waits for them all (the
// import does so before its closing save, which lists the folder itself), so
// everything after it sees the packs as if written at once.
//
// Thread-safe: a batch export creates and closes its files on writer threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/copied_views.h"
#include "platform/worker_threads.h"

namespace qv::cli {

class CliFileSystem : public CopiedViewFileSystem {
 public:
  explicit CliFileSystem(const std::filesystem::path& toolFolder);
  // Waits for the pending packs.
  ~CliFileSystem() override;

  // Turns the deferred pack flushes on or off; off waits for the pending packs.
  void DeferPackFlushes(bool on);
  // Packs whose deferred flush or rename failed since the last call (their final
  // name does not exist; the ".part" file was removed). Waits for pending packs.
  std::vector<std::filesystem::path> TakeFailedPacks();

  // Removes the files on several threads at once (a removal may wait for the disk
  // to be told which blocks are free); element i says whether paths[i] was removed.
  std::vector<bool> RemoveEach(const std::vector<std::filesystem::path>& paths) override;

  int OpenRead(const std::filesystem::path& path) override;
  int OpenReadWrite(const std::filesystem::path& path) override;
  int Create(const std::filesystem::path& path) override;
  void Close(int fd) override;
  bool Sync(int fd) override;
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Remove(const std::filesystem::path& path) override;
  bool Link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Exists(const std::filesystem::path& path) override;
  bool IsRegularFile(const std::filesystem::path& path) override;
  std::vector<std::string> ListFolder(const std::filesystem::path& folder) override;

 private:
  struct Pending {
    int fd;
    std::filesystem::path from, to;
  };

  bool InPacks(const std::filesystem::path& path) const;
  bool IsPack(const std::filesystem::path& path, bool part) const;
  bool BesidePacks(const std::filesystem::path& path) const;
  // Waits until no pack is pending when `path` lies in the temppacks folder and is
  // not a file beside the packs.
  void Settle(const std::filesystem::path& path);
  void Drain();
  void Flush();

  const std::filesystem::path packs_;
  std::mutex mutex_;
  std::condition_variable queued_;   // a pack was queued, or stopping: one flusher takes it
  std::condition_variable settled_;  // no pack is queued or being flushed
  std::map<int, std::filesystem::path> parts_;  // deferred packs being written: descriptor, ".part" path
  std::set<int> closedParts_;                 // of those, closed by the caller (kept open for the flush)
  std::deque<Pending> queue_;
  unsigned flushing_ = 0;  // packs taken from the queue and not yet done
  bool defer_ = false;
  bool stop_ = false;
  std::vector<std::filesystem::path> failed_;
  WorkerThreads flushers_;
};

}  // namespace qv::cli
