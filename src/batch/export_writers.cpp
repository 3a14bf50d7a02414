#include "batch/export_writers.h"

#include <algorithm>
#include <system_error>

#include "platform/cores.h"

namespace qv {

bool WriteExportFile(FileSystem& files, const std::filesystem::path& path, std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> body) {
  const int fd = files.Create(path);
  if (fd < 0) return false;
  bool ok = head.empty() || files.WriteAt(fd, head.data(), head.size(), 0);
  if (ok && !body.empty()) ok = files.WriteAt(fd, body.data(), body.size(), head.size());
  files.Close(fd);
  if (!ok) files.Remove(path);
  return ok;
}

unsigned ExportWriterThreadCount() {
  // File creations in one folder take turns on the folder's lock: past two or three
  // writers more threads only wait for each other. On a single core the job's own
  // thread writes.
  const unsigned cores = UsableCores();
  if (cores <= 1) return 0;
  return std::min(cores, 3u);
}

unsigned ExportEncoderThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::max(ExportWriterThreadCount(), cores > 1 ? std::min(cores - 1, 8u) : 0u);
}

ExportWriters::ExportWriters(FileSystem& files, unsigned threads, std::size_t maxQueuedBytes, std::size_t wakeAt)
    : files_(files), maxQueuedBytes_(maxQueuedBytes), wakeAt_(std::max<std::size_t>(wakeAt, 1)) {
  // Fewer threads (or none: Queue writes) do the same work.
  threads_.Start(threads, [this](unsigned) { Work(); });
}

ExportWriters::~ExportWriters() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.Join();
}

bool ExportWriters::Write(File& file) {
  if (file.fill) file.fill(file.body.span());
  if (file.encode) {
    // The encoded bytes live only while they are written; the queue counts the body.
    const Buffer encoded = file.encode(file.body.span());
    return encoded && WriteExportFile(files_, file.path, file.head, encoded.span());
  }
  return WriteExportFile(files_, file.path, file.head, file.body.span());
}

void ExportWriters::Queue(std::filesystem::path path, std::vector<std::uint8_t> head, Buffer body, Fill fill,
                          Encode encode) {
  File file{std::move(path), std::move(head), std::move(body), std::move(fill), std::move(encode)};
  if (threads_.empty()) {
    const bool ok = Write(file);
    std::lock_guard lock(mutex_);
    results_.push_back(ok ? Written : Failed);
    return;
  }
  const std::size_t bytes = file.bytes();
  std::unique_lock lock(mutex_);
  const auto fits = [&] {
    return unfinished_ == 0 || (bytesHeld_ + bytes <= maxQueuedBytes_ && unfinished_ < kMaxQueuedFiles);
  };
  if (!fits()) {
    work_.notify_all();
    space_.wait(lock, fits);
  }
  file.order = reported_ + results_.size();
  results_.push_back(Waiting);
  bytesHeld_ += bytes;
  ++unfinished_;
  queue_.push_back(std::move(file));
  // A writer that takes a file while more wait wakes the next writer itself.
  const bool wake = sleeping_ == threads_.size() && queue_.size() >= wakeAt_;
  lock.unlock();
  if (wake) work_.notify_one();
}

void ExportWriters::Work() {
  for (;;) {
    File file;
    {
      std::unique_lock lock(mutex_);
      ++sleeping_;
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --sleeping_;
      if (queue_.empty()) return;
      file = std::move(queue_.front());
      queue_.pop_front();
      const bool more = !queue_.empty() && sleeping_ > 0;
      lock.unlock();
      if (more) work_.notify_one();
    }
    const bool ok = Write(file);
    const std::size_t bytes = file.bytes();
    // The bytes are given back before the file counts as finished.
    file.fill = nullptr;
    file.encode = nullptr;
    file.body = Buffer();
    file.head.clear();
    file.head.shrink_to_fit();
    {
      std::lock_guard lock(mutex_);
      results_[std::size_t(file.order - reported_)] = ok ? Written : Failed;
      bytesHeld_ -= bytes;
      --unfinished_;
    }
    space_.notify_all();
  }
}

void ExportWriters::Take(const Report& report, bool wait) {
  std::vector<bool> taken;
  {
    std::unique_lock lock(mutex_);
    if (wait && unfinished_ > 0) {
      work_.notify_all();
      space_.wait(lock, [&] { return unfinished_ == 0; });
    }
    while (!results_.empty() && results_.front() != Waiting) {
      taken.push_back(results_.front() == Written);
      results_.pop_front();
      ++reported_;
    }
  }
  // Reports run unlocked: a report may show a message and wait for the user.
  for (const bool written : taken) report(written);
}

void ExportWriters::Collect(const Report& report) { Take(report, false); }

void ExportWriters::Finish(const Report& report) { Take(report, true); }

}  // namespace qv
