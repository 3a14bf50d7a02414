/*
 * Counts the processors in the calling thread's affinity set, falling back to hardware_concurrency
 * and then to 1.
 */
#include "platform/cores.h"

#ifndef _WIN32
#include <sched.h>
#endif

#include <thread>

namespace qv {

unsigned UsableCores() {
#ifndef _WIN32
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return unsigned(count);
  }
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when it cannot tell.
  return cores ? cores : 1;
}

}  // namespace qv
