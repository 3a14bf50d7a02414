// The pictures of a batch import converted ahead of the job, on several converter
// processes at once, while the job itself goes on in block order.
//
// The job adds, in its own order, each picture it will import into a compressed
// texture (the file in any format the import reads, the texture's decoder mode,
// level count and size). Converter threads read the file as the import reads it
// and run the converter on its pixels, each with scratch files of its own,
// silently: a failure here only means the job converts that picture itself. When
// the job reaches the picture it takes the result, which is used only when the
// job's own inputs (pixels, size, levels, mode) are exactly those converted; so the
// bytes, and every message, are those of converting in the job, one at a time.
//
// At most a few pictures per converter are converted ahead of the last one taken,
// so memory does not grow with the job.
//
// Threads: Add, Take and the destructor are called by the job's one thread; the
// converter threads are the prefetch's own. The FileSystem must allow reads,
// creations and removals from several threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "picture/texture_import.h"
#include "platform/buffer.h"
#include "platform/worker_threads.h"

namespace qv {

class FileSystem;

// Converters of a job: one per usable core, at least 1.
unsigned ConverterCount();

class ConversionPrefetch {
 public:
  struct Request {
    int block = 0;
    int frame = 0;
    std::filesystem::path bitmap;  // the job's file: BMP, PNG, TGA or DDS
    int mode = 0;                  // the old texture's decoder mode (DXT1 or DXT5)
    std::uint32_t levels = 1;      // mipmap levels to make, at least 1
    // The old texture's size: a DDS of its format and size holding every level
    // goes in unconverted, so it is not converted ahead. 0: unknown.
    std::uint32_t width = 0, height = 0;
  };

  // `converters` threads (at least 1), each converting with the scratch stem
  // "Wexa_temp_<i>" in `toolFolder`; `timeout` as ImportBitmap's. Once `cancel`
  // is set (Ctrl+C, which also ends the running converters) no conversion starts.
  ConversionPrefetch(FileSystem& files, std::filesystem::path toolFolder, unsigned converters,
                     const std::atomic<bool>& cancel, std::chrono::milliseconds timeout = kConverterTimeout);
  // Starts no further conversion and waits for the running ones (each ends within
  // the timeout; a converter that Ctrl+C ended, at once), then deletes the
  // converters' scratch inputs (each converter writes its own over and over).
  ~ConversionPrefetch();
  ConversionPrefetch(const ConversionPrefetch&) = delete;
  ConversionPrefetch& operator=(const ConversionPrefetch&) = delete;

  // Queues a picture; pictures are added in the order the job takes them.
  void Add(Request request);
  // Pictures added and not yet taken or passed.
  std::size_t Ahead() const;

  // The converted data of (block, frame) when it was added and converted with
  // exactly these inputs: copied into `destination` (MipDataLength bytes), true.
  // Waits for its conversion; gives up (false) once `cancel` is set. False, with
  // nothing told, for anything else. Pictures added before it count as passed.
  bool Take(int block, int frame, std::span<std::uint8_t> destination, std::span<const std::uint8_t> pixels,
            std::uint32_t width, std::uint32_t height, std::uint32_t extraLevels, int mode,
            const std::atomic<bool>& cancel);

  // The job is done with `block` and every block before it: their pictures, taken
  // or not (a file the job refused before converting), make room for later ones.
  void PassBlock(int block);

 private:
  struct Entry {
    Request request;
    bool done = false;
    bool passed = false;  // the job no longer wants it: its result is dropped
    bool ok = false;
    Buffer pixels;
    std::uint32_t width = 0, height = 0;
    Buffer data;
  };

  // Marks entries before `end` passed; called with the lock held.
  void PassUpTo(std::size_t end);
  void WakeForRoom();
  void Work(unsigned slot);
  void Convert(Entry& entry, unsigned slot);

  FileSystem& files_;
  const std::filesystem::path toolFolder_;
  const std::atomic<bool>& cancel_;
  const std::chrono::milliseconds timeout_;
  const std::size_t window_;

  mutable std::mutex mutex_;
  std::condition_variable work_;  // a picture may be started, or stopping
  std::condition_variable done_;  // a conversion ended
  std::deque<Entry> entries_;  // indices stay valid: entries are only added at the end
  std::map<std::pair<int, int>, std::size_t> index_;
  std::size_t next_ = 0;   // the next entry to convert
  std::size_t passed_ = 0; // entries before this were taken or passed
  bool stop_ = false;
  WorkerThreads threads_;
};

}  // namespace qv
