// The command line's file system: the POSIX one with block reads copied instead of
// mapped (CopiedViewFileSystem) and two kinds of files written without waiting for
// the disk:
//
// - The sound scratch files that showing a sound frame writes into Plugins
//   (temp.ogg, temp.wav) are neither flushed nor renamed over the previous one
//   (the old one is removed first, since a rename that replaces a file makes the
//   file system write the new one out at once). They only feed the player, which
//   the command line does not have, and are rewritten by the next sound.
// - While DeferPackFlushes is on (a batch import), a temporary pack written as
//   "<pack>.part", flushed, closed and renamed to "<pack>" in the tool folder's
//   temppacks folder is flushed and renamed by a thread of its own, in that order,
//   so that a pack never carries its final name before its bytes are on the disk.
//   The job goes on meanwhile instead of waiting for each flush. Any later call
//   that names a path in the temppacks folder (opening, listing, removing a pack;
//   the closing save reads them) first waits until every pending pack has its
//   name, so everything after it sees the packs as if written at once.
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
#include <thread>
#include <vector>

#include "platform/copied_views.h"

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

  bool IsScratch(const std::filesystem::path& path) const;
  bool InPacks(const std::filesystem::path& path) const;
  // Waits until no pack is pending when `path` lies in the temppacks folder.
  void Settle(const std::filesystem::path& path);
  void Drain();
  void Flush();

  const std::filesystem::path scratch_;
  const std::filesystem::path packs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> unflushed_;                   // scratch files
  std::map<int, std::filesystem::path> parts_;  // deferred packs being written: descriptor, ".part" path
  std::set<int> closedParts_;                 // of those, closed by the caller (kept open for the flush)
  std::deque<Pending> queue_;
  bool flushing_ = false;  // the flusher works on one taken from the queue
  bool defer_ = false;
  bool stop_ = false;
  std::vector<std::filesystem::path> failed_;
  std::thread flusher_;
};

}  // namespace qv::cli
