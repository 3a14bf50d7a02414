/*
 * Starts and joins sets of std::thread, and spreads an index loop over such a set through one
 * shared atomic counter, with the calling thread working alongside its helpers.
 */
#include "platform/worker_threads.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace qv {

unsigned WorkerThreads::Start(unsigned count, const std::function<void(unsigned)>& work) {
  unsigned started = 0;
  for (; started < count; ++started) {
    const unsigned k = unsigned(threads_.size());
    try {
      // k is taken from the set's size before the thread is added, so a second Start numbers on
      // from the first. The lambda holds its own copy of work, since the thread can outlive this
      // call.
      threads_.emplace_back([work, k] { work(k); });
    } catch (const std::system_error&) {
      break;
    }
  }
  return started;
}

void WorkerThreads::Join() {
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void ForEachOnThreads(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) task(i);
  };
  WorkerThreads helpers;
  // The caller works too, so one helper fewer than wanted is started: threads 4 and n 10 start 3
  // helpers, and n 0 starts none.
  const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), n);
  if (wanted > 1) helpers.Start(unsigned(wanted - 1), [&](unsigned) { work(); });
  work();
  helpers.Join();
}

}  // namespace qv
