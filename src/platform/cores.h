// How many cores the process may run on: those of its affinity mask (a run under
// taskset gets the cores it was given), not every core of the machine.
#pragma once

namespace qv {

// At least 1. Thread-safe.
unsigned UsableCores();

}  // namespace qv
