// File systems for the tests of what a Save or a restore leaves behind when it is
// cut short: one fails its n-th call, one ends the process at its n-th call that
// changes the disk, with a runner that does a job in a child process ended so.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qv::test {

// Fails the n-th file operation (failAt), counting every call through the seam.
// QV_TRACE set: names the failed call on stderr. The count may be taken from
// several threads at once (a job's converter and pack writer threads); failAt is
// set before a job starts.
class FaultyFiles : public FileSystem {
 public:
  int failAt = 0;
  std::atomic<int> calls = 0;
  bool Hit(const char* w = __builtin_FUNCTION()) {
    const int n = ++calls;
    if (std::getenv("QV_TRACE") && n == failAt) std::fprintf(stderr, "op %d %s\n", n, w);
    return failAt > 0 && n == failAt;
  }
  int OpenRead(const std::filesystem::path& p) override { return Hit() ? -1 : FileSystem::OpenRead(p); }
  int OpenReadWrite(const std::filesystem::path& p) override { return Hit() ? -1 : FileSystem::OpenReadWrite(p); }
  int Create(const std::filesystem::path& p) override { return Hit() ? -1 : FileSystem::Create(p); }
  std::optional<std::uint64_t> Size(int fd) override { return Hit() ? std::nullopt : FileSystem::Size(fd); }
  bool Resize(int fd, std::uint64_t l) override { return !Hit() && FileSystem::Resize(fd, l); }
  void* Map(int fd, std::uint64_t o, std::size_t l, bool w) override { return Hit() ? nullptr : FileSystem::Map(fd, o, l, w); }
  bool ReadAt(int fd, void* b, std::size_t l, std::uint64_t o) override { return !Hit() && FileSystem::ReadAt(fd, b, l, o); }
  bool WriteAt(int fd, const void* b, std::size_t l, std::uint64_t o) override { return !Hit() && FileSystem::WriteAt(fd, b, l, o); }
  bool CopyRange(int from, std::uint64_t fo, int to, std::uint64_t too, std::uint64_t l) override {
    return !Hit() && FileSystem::CopyRange(from, fo, to, too, l);
  }
  bool Sync(int fd) override { return !Hit() && FileSystem::Sync(fd); }
  bool Rename(const std::filesystem::path& a, const std::filesystem::path& b) override { return !Hit() && FileSystem::Rename(a, b); }
  bool Link(const std::filesystem::path& a, const std::filesystem::path& b) override { return !Hit() && FileSystem::Link(a, b); }
  bool CreateDirectories(const std::filesystem::path& p) override { return !Hit() && FileSystem::CreateDirectories(p); }
  bool Exists(const std::filesystem::path& p) override { return !Hit() && FileSystem::Exists(p); }
  bool SyncFolder(const std::filesystem::path& p) override { return !Hit() && FileSystem::SyncFolder(p); }
  int LockFolder(const std::filesystem::path& p, std::chrono::milliseconds w) override {
    return Hit() ? kLockFailed : FileSystem::LockFolder(p, w);
  }
};

#ifndef _WIN32

// The exit status of a process ended by KillingFiles.
inline constexpr int kKilled = 77;

// Ends the process, as a kill would, at the n-th call that changes the disk.
class KillingFiles : public FileSystem {
 public:
  explicit KillingFiles(int at) : at_(at) {}
  int OpenReadWrite(const std::filesystem::path& p) override { return Touch(), FileSystem::OpenReadWrite(p); }
  int Create(const std::filesystem::path& p) override { return Touch(), FileSystem::Create(p); }
  bool Resize(int fd, std::uint64_t l) override { return Touch(), FileSystem::Resize(fd, l); }
  bool WriteAt(int fd, const void* b, std::size_t l, std::uint64_t o) override {
    // A write is also cut in its middle: half of it reaches the file first.
    if (++calls_ == at_ && l > 1) {
      FileSystem::WriteAt(fd, b, l / 2, o);
      _exit(kKilled);
    }
    return Check(), FileSystem::WriteAt(fd, b, l, o);
  }
  bool CopyRange(int from, std::uint64_t fo, int to, std::uint64_t too, std::uint64_t l) override {
    // A copy is cut in its middle as a write is.
    if (++calls_ == at_ && l > 1) {
      FileSystem::CopyRange(from, fo, to, too, l / 2);
      _exit(kKilled);
    }
    return Check(), FileSystem::CopyRange(from, fo, to, too, l);
  }
  bool Sync(int fd) override { return Touch(), FileSystem::Sync(fd); }
  bool Rename(const std::filesystem::path& a, const std::filesystem::path& b) override { return Touch(), FileSystem::Rename(a, b); }
  bool Remove(const std::filesystem::path& p) override { return Touch(), FileSystem::Remove(p); }
  bool Link(const std::filesystem::path& a, const std::filesystem::path& b) override { return Touch(), FileSystem::Link(a, b); }
  bool CreateDirectories(const std::filesystem::path& p) override { return Touch(), FileSystem::CreateDirectories(p); }
  bool SyncFolder(const std::filesystem::path& p) override { return Touch(), FileSystem::SyncFolder(p); }

 private:
  void Touch() {
    ++calls_;
    Check();
  }
  void Check() {
    if (calls_ == at_) _exit(kKilled);
  }
  int at_, calls_ = 0;
};

// Runs job(files) in a child process whose file system `files` ends it at its n-th
// disk change; the job's result true exits 0. True when the child was ended
// there; otherwise the child must have exited 0 (a gtest failure if not).
template <class Job>
bool RunKilledAt(int n, Job job) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    KillingFiles files(n);
    _exit(job(files) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kKilled) return true;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return false;
}

#endif

}  // namespace qv::test
