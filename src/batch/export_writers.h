// The files of a batch export, written by a few threads of their own while the
// job goes on loading and decoding. Creating tens of thousands of small files
// costs more than everything else an export does; a file's creation and the
// writing of another's bytes overlap, and both overlap the next block's loading.
//
// Used by one thread at a time, the job's (in the windowed program the calls move
// between its worker and its user-interface thread with the hand-offs): it queues
// files and takes the results in the order the files were queued, so every report
// (and every message it leads to) comes on that thread, in the order of the files
// and before any later message of the job's own. (A message of loading a later
// block may come before the report of an earlier file: reports are taken after
// each frame, not waited for before each load.)
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "platform/buffer.h"
#include "platform/files.h"
#include "platform/worker_threads.h"

namespace qv {

// Writes `head` then `body` into a new (or emptied) file; a file that could not be
// written whole is removed, so no cut-off file is left behind. True when written.
bool WriteExportFile(FileSystem& files, const std::filesystem::path& path, std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> body);

// The number of writer threads a batch export uses on this machine.
unsigned ExportWriterThreadCount();
// The same for files that are encoded on the writer threads (PNG): encoding, not
// the folder's lock, bounds them, so every core but the job's own writes.
unsigned ExportEncoderThreadCount();

class ExportWriters {
 public:
  // Told, on the thread that calls Collect or Finish, whether each queued file was
  // written.
  using Report = std::function<void(bool written)>;

  // `files` is called from the writer threads (Create, WriteAt, Close, Remove, one
  // file per thread at a time) and must allow that. With `threads` 0, or when no
  // thread can be started, Queue writes the file itself before it returns.
  // At most `maxQueuedBytes` of file bytes, and 64 files, wait or are being
  // written at a time (one file of any size always fits); what a fill owns is
  // meant to be smaller than its body. Waking a thread costs the caller more than
  // queueing a few files, so writers that all sleep are woken once `wakeAt` files
  // wait, when Queue must wait for room, and by Finish.
  ExportWriters(FileSystem& files, unsigned threads, std::size_t maxQueuedBytes = std::size_t(32) << 20,
                std::size_t wakeAt = 4);
  // Waits for every queued file (their results are dropped; call Finish first).
  ~ExportWriters();
  ExportWriters(const ExportWriters&) = delete;
  ExportWriters& operator=(const ExportWriters&) = delete;

  // Fills a file's body on the writer thread before it is written (decoding
  // pictures there too); it may only touch the body and what it owns.
  using Fill = std::function<void(std::span<std::uint8_t> body)>;

  // Makes a file's bytes from its filled body on the writer thread (a PNG of the
  // pixels); an empty result fails the file. Same limits as a Fill.
  using Encode = std::function<Buffer(std::span<const std::uint8_t> body)>;

  // Queues one file: `head` then `body`, both kept until it is written, `body`
  // first given to `fill` when there is one; with `encode`, `head` then what it
  // makes of the body is written instead. Waits while the queue is full.
  void Queue(std::filesystem::path path, std::vector<std::uint8_t> head, Buffer body, Fill fill = {},
             Encode encode = {});

  // Reports the files written (or failed) so far, in queue order, stopping at the
  // first that is still waiting. Does not wait.
  void Collect(const Report& report);

  // Waits for every queued file and reports each, in queue order.
  void Finish(const Report& report);

  // The threads actually running (0: files are written by Queue).
  unsigned threads() const { return threads_.size(); }

 private:
  struct File {
    std::filesystem::path path;
    std::vector<std::uint8_t> head;
    Buffer body;
    Fill fill;
    Encode encode;
    std::uint64_t order = 0;
    std::size_t bytes() const { return head.size() + body.size(); }
  };
  enum Result : std::int8_t { Waiting = -1, Failed = 0, Written = 1 };

  void Work();
  bool Write(File& file);
  void Take(const Report& report, bool wait);

  FileSystem& files_;
  const std::size_t maxQueuedBytes_;
  const std::size_t wakeAt_;
  std::mutex mutex_;
  std::condition_variable work_;   // a file queued, or stopping
  std::condition_variable space_;  // a file finished: room in the queue, a result
  std::deque<File> queue_;
  // Results of the files not yet reported; results_[0] is that of file `reported_`.
  std::deque<Result> results_;
  std::uint64_t reported_ = 0;
  static constexpr std::size_t kMaxQueuedFiles = 64;
  std::size_t bytesHeld_ = 0;   // of files queued or being written
  std::size_t unfinished_ = 0;  // files queued or being written
  std::size_t sleeping_ = 0;    // writers waiting for work
  bool stopping_ = false;
  WorkerThreads threads_;
};

}  // namespace qv
