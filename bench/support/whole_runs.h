// Helpers of the benchmarks that time whole jobs: where they work, wall seconds,
// running a program to its end, and warming the page cache.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/spawn.h"

namespace qv::bench {

using Clock = std::chrono::steady_clock;

// The scratch folder of a run: QV_BENCH_DIR or the system's temporary folder.
inline std::filesystem::path Root() {
  const char* dir = std::getenv("QV_BENCH_DIR");
  return std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / "qv-cli-bench";
}

inline double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs a program to its end; false when it cannot be started or fails.
inline bool Run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto child = ChildProcess::Start(program, args);
  if (!child || !child->Wait(std::chrono::hours(1))) return false;
  if (!child->status().Success()) {
    std::fprintf(stderr, "%s ended with status %d\n", program.c_str(), child->status().code);
    return false;
  }
  return true;
}

// The shortest of `runs` timings of `job` (other programs share the machine: the
// shortest run is the one least disturbed); negative when a run fails.
inline double BestOf(int runs, const std::function<bool()>& job) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!job()) return -1;
    const double s = Seconds(start);
    if (best < 0 || s < best) best = s;
  }
  return best;
}

// The largest resident size of any child waited for so far, in MiB.
inline double PeakChildMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// Reads every file of the folder once, so every timed job starts with the package
// in the page cache.
inline void Warm(const std::filesystem::path& folder) {
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
}

// Keeps this process, and every program it starts from now on, on the first two
// processors it may use (as `taskset -c 0,1` would): the figures of a modder's
// two-core laptop. False when it has fewer than two.
inline bool PinToTwoCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return false;
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  return ::sched_setaffinity(0, sizeof two, &two) == 0;
}

}  // namespace qv::bench
