// The one way the program starts threads of its own: a set of worker threads
// started together and joined together, and a loop spread over such a set. The
// system may refuse a thread (too many, no memory); a set then runs with the
// threads it got, and the caller decides what fewer (or none) means.
//
// Thread-safety: Start and Join are called by the set's owner, one at a time;
// size() and empty() may be read from the workers once Start has returned.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace qv {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  // Joins every thread still running: the owner first tells them to stop.
  ~WorkerThreads() { Join(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts up to `count` more threads; the k-th of this set runs work(k) (k counts
  // on from the threads already in the set). Gives how many were started: fewer
  // than `count` when the system refused one (the rest are then not tried).
  unsigned Start(unsigned count, const std::function<void(unsigned)>& work);
  // Waits for every thread of the set to end; the set is then empty.
  void Join();

  unsigned size() const { return unsigned(threads_.size()); }
  bool empty() const { return threads_.empty(); }

 private:
  std::vector<std::thread> threads_;
};

// Runs task(i) once for every i below n, on up to `threads` threads, the calling
// thread among them (so `threads` 1 or a refused thread runs everything here), and
// returns when every task has ended. Tasks are taken in order of i; any two may run
// at once.
void ForEachOnThreads(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& task);

}  // namespace qv
