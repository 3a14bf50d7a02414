// How many processors this process may run on.
#pragma once

namespace qv {

// The processors the calling thread may be scheduled on (its affinity, so a run
// under `taskset -c 0,1` counts 2); at least 1. Thread-safe.
unsigned UsableCores();

}  // namespace qv
