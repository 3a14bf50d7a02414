// Reading the blocks of one job (a listing, an export): the package's data files are
// opened once for the whole job, and the blocks the job is going to ask for are
// loaded and parsed ahead, in order, on threads of the reader's own.
//
// A job installs its reader as store.blockReader for its duration; LoadBlockTree
// then goes through Load. What the job asks for decides: a block loaded ahead is
// handed over only when the job asks for exactly its file, offset and length, and
// anything else is loaded on the asking thread as before. So a guess that turns out
// wrong (a block that has a temporary pack) costs time, never a different tree.
//
// Messages. A load ahead tells nothing while it runs: its boxes are kept and told
// through store.ui(), in their order, on the thread that asks for the block, when it
// asks. "LWC" missing is still told once per run. So a job sees the same boxes in
// the same order as if it loaded every block itself.
//
// Threads: Load is called by one thread at a time (the job's or, in the windowed
// program, its user-interface thread with the job's hand-offs). The loader threads
// use store.files() (ReadAt on kept files; Exists, opens and reads for others),
// which must allow that, and read nothing else of the store after construction.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "block/block_tree.h"
#include "lwcodec/brelcodec.h"
#include "package/open_files.h"
#include "package/store.h"
#include "platform/worker_threads.h"

namespace qv {

struct PackageIndex;
struct Store;

class BlockReader {
 public:
  // Where a block's stored bytes are.
  struct Span {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const Span&) const = default;
  };

  // Keeps the data files of store.packageIndex open (DataFileName of each). With
  // `threads` 0 nothing is loaded ahead. The store must outlive the reader.
  BlockReader(Store& store, unsigned threads);
  // Stops the loader threads and drops what they loaded that was not asked for.
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // What a job that only reads the blocks makes of each: called on the loader
  // thread with the block's place in the spans, its tree and load status, right
  // after loading; the tree is then freed there. Called on several threads at once.
  using Digest = std::function<std::string(std::size_t index, const BlockTree& tree, LoadStatus status)>;

  // The blocks the job will ask for, in that order; loading them starts at once.
  // The asking thread also loads blocks ahead (as a loader does, its messages
  // kept) while the one it asks for is not loaded yet, instead of sleeping.
  // At most `window` blocks (and about 256 MiB of stored bytes, one block always)
  // are loaded ahead of the one asked for. With a digest the job asks with
  // LoadDigest, else with Load. Called once, before the first Load or LoadDigest.
  void ReadAhead(std::vector<Span> spans, std::size_t window, Digest digest = {});

  // LoadBlockTree for the job (same arguments, result and messages). Without a
  // digest only.
  LoadStatus Load(BlockTree& tree, const std::filesystem::path& path, std::uint64_t offset,
                  std::uint32_t length);

  // The digest of spans[index] (index ascending from call to call), with its load
  // status; its messages are told as Load tells them.
  struct Digested {
    LoadStatus status = LoadStatus::Ok;
    std::string text;
  };
  Digested LoadDigest(std::size_t index);

  // The loader threads asked for at construction, and those actually running.
  unsigned wantedThreads() const { return wantedThreads_; }
  unsigned threads() const { return threads_.size(); }

  // Where blocks first … last (1-based) lie in the package's data files; nullopt
  // for a block the index does not place. A block that has a temporary pack is
  // read from that instead; this does not know of those.
  static std::vector<std::optional<Span>> PackageSpans(const PackageIndex& index, int first, int last);

 private:
  struct Message {
    std::string text, caption;
  };
  struct Loaded {
    BlockTree tree;
    LoadStatus status = LoadStatus::Ok;
    std::vector<Message> messages;
    std::string text;  // the digest's
  };

  struct Aside;
  void Work();
  // Loads spans_[index] aside through `aside` (unlocked); null when its
  // bookkeeping found no memory.
  std::unique_ptr<Loaded> LoadAside(std::size_t index, Aside& aside);
  // Marks spans_[next_] started and gives its index (locked; MayStart holds).
  std::size_t StartNext();
  bool MayStart() const;
  // Whether a loader that has just stored a block wakes the asking thread (locked).
  bool ShouldWake() const;
  // Drops every wanted block before `index` (locked).
  void SkipTo(std::size_t index);
  void Tell(const std::vector<Message>& messages);
  // The block loaded ahead for `wanted` (the first such within the window), or
  // for spans_[index] when `wanted` is null; its messages told. Null when there is
  // none (the caller loads it).
  std::unique_ptr<Loaded> Take(const Span* wanted, std::size_t index);

  Store& store_;
  OpenFiles kept_;
  unsigned wantedThreads_;
  // What a loader's own store copies of the job's store, taken at construction.
  const SideStoreSettings settings_;
  std::filesystem::path toolFolder_;
  std::mutex mutex_;
  std::condition_variable work_;  // a block may be started, or stopping
  std::condition_variable done_;  // a block was loaded
  std::vector<Span> spans_;
  std::size_t window_ = 0;
  std::size_t next_ = 0;   // the first block no thread has started
  std::size_t asked_ = 0;  // spans before this one are no longer wanted
  std::uint64_t bytesAhead_ = 0;  // stored bytes of the blocks in [asked_, next_)
  std::size_t awaited_ = SIZE_MAX;  // the block the asking thread waits for
  unsigned sleeping_ = 0;           // loaders waiting for room in the window
  unsigned busy_ = 0;               // loaders loading a block
  // Blocks loaded ahead and not yet asked for; null: loading aside failed (no
  // memory for its bookkeeping), the asking thread loads it itself.
  std::map<std::size_t, std::unique_ptr<Loaded>> loaded_;
  Digest digest_;
  bool stopping_ = false;
  std::unique_ptr<Aside> aside_;  // the asking thread's, made when it first loads aside
  WorkerThreads threads_;
};

}  // namespace qv
