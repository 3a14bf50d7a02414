// The temporary packs of a batch import written beside the job: packing a block
// (zlib or the LW codec) costs more than anything else the job does per block, so
// the job hands each changed block's tree over and goes on with the next block
// while writer threads pack and write it (SaveTempPack, the same bytes and file).
//
// Messages. A pack written aside tells nothing while it is written: its boxes are
// kept with its result. The job takes the results in the order it added the blocks
// (Next) and tells their boxes then, so, as long as it takes every result before it
// tells anything else, it tells the same boxes in the same order as if it wrote
// each pack itself.
//
// Threads: Add, Next and the destructor are called by the job's one thread. The
// writer threads use the store's FileSystem (creations, writes, renames, removals),
// which must allow that, and read nothing else of the store after construction.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "block/block_tree.h"
#include "package/store.h"
#include "platform/worker_threads.h"

namespace qv {

class PackWriter {
 public:
  // A box told while a pack was written.
  struct Message {
    std::string text, caption;
  };
  // What writing one pack came to.
  struct Result {
    int block = 0;
    bool ok = false;  // SaveTempPack's result: the pack carries its name
    std::vector<Message> messages;
  };

  // Up to `threads` writer threads (at least 1). Takes what a writer's own store
  // needs from `store` (file system, tool folder, byte order, codec entry points);
  // the store must outlive the writer. With no thread to be had, Add writes the
  // pack itself.
  PackWriter(Store& store, unsigned threads);
  // Waits for the packs still being written; their results are dropped.
  ~PackWriter();
  PackWriter(const PackWriter&) = delete;
  PackWriter& operator=(const PackWriter&) = delete;

  // Writes `tree` (taken over) as the pack `path` of `block`. While a few packs per
  // thread are waiting or written and not yet taken, waits for the oldest to be
  // written (for the job to take with Next), so memory does not grow with the job.
  void Add(int block, BlockTree tree, std::filesystem::path path);

  // The result of the oldest pack added and not yet taken: waits for it when
  // `wait`, else nullopt unless it is written. Nullopt when none is left.
  std::optional<Result> Next(bool wait);

  // Packs added and not yet taken.
  std::size_t Pending() const;

 private:
  struct Job {
    int block = 0;
    BlockTree tree;
    std::filesystem::path path;
    bool started = false;
    bool done = false;
    Result result;
  };

  void Work();
  Result Write(Job& job);

  Store& store_;
  // What a writer's own store copies of the job's store, taken at construction.
  const SideStoreSettings settings_;
  const std::filesystem::path toolFolder_;
  std::size_t limit_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable work_;  // a pack was added, or stopping
  std::condition_variable done_;  // a pack was written
  std::deque<std::unique_ptr<Job>> jobs_;  // in the order added; the front is taken next
  bool stopping_ = false;
  WorkerThreads threads_;
};

}  // namespace qv
