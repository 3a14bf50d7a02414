// The batch job record. The procedures that run a job live in src/batch;
// `running`, `cancel`, `done` and `total` cross threads (the progress display
// reads them, the cancel button writes), so they are atomic. The rest is written
// from the job's settings (ApplyBatchJob) before the job and by the procedure
// during it.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

namespace qv {

struct BatchJob {
  int mode = 0;      // 1 import, 0 export
  int soundJob = 0;  // 1 sounds, 0 pictures; carried between jobs
  std::filesystem::path folder;  // without trailing backslashes (or slashes)
  int firstBlock = 0;  // the blocks of the job, both included
  int lastBlock = 0;
  // A job runs (RunBatchJob): sound frames shown meanwhile write no scratch files
  // and decode nothing, since nothing is played during a job.
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  std::atomic<int> done{0};
  std::atomic<int> total{0};
  int frameNumber = 0;
  // An import's status text: written by the job's thread, read by the progress
  // display whenever it refreshes (the closing save's progress queues refreshes
  // while the job goes on), so it is behind a lock.
  void SetStatusLine(std::string text) {
    std::lock_guard lock(statusMutex_);
    statusLine_ = std::move(text);
  }
  std::string StatusLine() const {
    std::lock_guard lock(statusMutex_);
    return statusLine_;
  }
  // Formats of an export's files, by extension: "bmp", "png", "tga" or "dds" for
  // pictures, "ogg" or "wav" for sounds.
  std::string pictureExtension = "bmp";
  std::string soundExtension = "ogg";

 private:
  mutable std::mutex statusMutex_;
  std::string statusLine_;
};

}  // namespace qv
