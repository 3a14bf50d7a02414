// The writer threads of a batch export: results in queue order whatever order the
// files finish in, failures removing the cut file, the bound on queued bytes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "batch/export_writers.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// The POSIX file system, with files whose creation waits until they are let go
// and files whose bytes cannot be written.
class GatedFiles : public FileSystem {
 public:
  int Create(const fs::path& path) override {
    const std::string name = path.filename().string();
    {
      std::unique_lock lock(mutex_);
      created_.insert(name);
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_.count(name); });
    }
    return FileSystem::Create(path);
  }
  bool WriteAt(int fd, const void* data, std::size_t length, std::uint64_t offset) override {
    // The header of a failing file goes through, its body does not.
    if (offset > 0 && failBody_) return false;
    return FileSystem::WriteAt(fd, data, length, offset);
  }
  void Hold(const std::string& name) {
    std::lock_guard lock(mutex_);
    held_.insert(name);
  }
  void Release(const std::string& name) {
    std::lock_guard lock(mutex_);
    held_.erase(name);
    changed_.notify_all();
  }
  bool Created(const std::string& name) {
    std::lock_guard lock(mutex_);
    return created_.count(name) > 0;
  }
  void WaitCreated(const std::string& name) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return created_.count(name) > 0; });
  }
  std::atomic<bool> failBody_{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_, created_;
};

Buffer Body(std::size_t size, std::uint8_t fill) {
  Buffer b = Buffer::TryAllocate(size);
  std::fill(b.data(), b.data() + size, fill);
  return b;
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExportWritersTest : public ::testing::TestWithParam<unsigned> {
 protected:
  std::vector<bool> reports;
  ExportWriters::Report report = [this](bool written) { reports.push_back(written); };
  TempDir dir;
  GatedFiles files;
};

TEST_P(ExportWritersTest, FilesHoldHeadThenBodyAndFailuresLeaveNoFile) {
  ExportWriters writers(files, GetParam());
  writers.Queue(dir / "a.bmp", {'B', 'M'}, Body(1000, 7));
  writers.Queue(dir / "b.ogg", {}, Body(3, 9));
  writers.Finish(report);
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));
  Bytes a(2 + 1000, 7);
  a[0] = 'B';
  a[1] = 'M';
  EXPECT_EQ(ReadAll(dir / "a.bmp"), a);
  EXPECT_EQ(ReadAll(dir / "b.ogg"), Bytes(3, 9));

  // An existing file is replaced; one whose bytes cannot be written is removed.
  files.failBody_ = true;
  writers.Queue(dir / "a.bmp", {'B', 'M'}, Body(10, 1));
  writers.Finish(report);
  EXPECT_EQ(reports, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(fs::exists(dir / "a.bmp"));
  // Creation failing (no such folder) is reported too.
  files.failBody_ = false;
  writers.Queue(dir / "missing" / "c.bmp", {'B', 'M'}, Body(10, 1));
  writers.Finish(report);
  EXPECT_EQ(reports, (std::vector<bool>{true, true, false, false}));
}

INSTANTIATE_TEST_SUITE_P(Threads, ExportWritersTest, ::testing::Values(0u, 1u, 3u));

TEST(ExportWritersOrder, ResultsComeInQueueOrderAndCollectDoesNotWait) {
  TempDir dir;
  GatedFiles files;
  std::vector<std::string> told;
  auto report = [&](bool written) { told.push_back(written ? "written" : "failed"); };
  ExportWriters writers(files, 3, std::size_t(32) << 20, /*wakeAt=*/1);
  ASSERT_EQ(writers.threads(), 3u);
  files.Hold("1");
  writers.Queue(dir / "1", {}, Body(4, 1));
  writers.Queue(dir / "2", {}, Body(4, 2));
  writers.Queue(dir / "missing" / "3", {}, Body(4, 3));  // fails
  // Files 2 and 3 are done while file 1 waits: nothing can be told yet.
  files.WaitCreated("1");
  for (int i = 0; i < 200 && !(fs::exists(dir / "2")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  writers.Collect(report);
  EXPECT_TRUE(told.empty());
  files.Release("1");
  writers.Finish(report);
  EXPECT_EQ(told, (std::vector<std::string>{"written", "written", "failed"}));
}

TEST(ExportWritersBound, QueueWaitsWhileTheQueuedBytesAreAtTheLimit) {
  TempDir dir;
  GatedFiles files;
  ExportWriters writers(files, 2, /*maxQueuedBytes=*/16, /*wakeAt=*/1);
  files.Hold("a");
  writers.Queue(dir / "a", {}, Body(10, 1));  // always fits: nothing is held
  files.WaitCreated("a");
  std::atomic<bool> queued{false};
  std::thread second([&] {
    writers.Queue(dir / "b", {}, Body(10, 2));  // 20 > 16 while "a" is held
    queued = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(queued);
  EXPECT_FALSE(files.Created("b"));
  files.Release("a");
  second.join();
  EXPECT_TRUE(queued);
  std::vector<bool> reports;
  writers.Finish([&](bool written) { reports.push_back(written); });
  EXPECT_EQ(reports, (std::vector<bool>{true, true}));
  EXPECT_EQ(ReadAll(dir / "b"), Bytes(10, 2));
}

}  // namespace
}  // namespace qv::test
