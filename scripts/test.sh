#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build,
# then a build with AddressSanitizer and UndefinedBehaviorSanitizer; then the
# windowed program's batch tests (worker thread) once more with ThreadSanitizer;
# then the Windows builds (scripts/windows.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# First, as it takes a moment: includes that run up the layers of src/, files of one name.
bash scripts/check_layers.sh
bash scripts/ensure_packages.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export OMP_NUM_THREADS=1

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
  -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== thread sanitizer build (block reader and batch jobs: loader and writer threads, and the windowed program's worker)"
# Only the batch tests and what they link are built here.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DQV_BUILD_BENCH=OFF >/dev/null
tsan_tests=()
for t in qv_block_tests qv_batch_tests qv_shell_batch_tests; do
  if cmake --build build-tsan --target help | grep -q "^$t:"; then tsan_tests+=("$t"); fi
done
if ((${#tsan_tests[@]} > 0)); then
  cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
  ctest --test-dir build-tsan --output-on-failure -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
fi

if [[ -x fuzz/smoke.sh ]]; then
  echo "== fuzz smoke run"
  bash fuzz/smoke.sh
fi

# After the normal build: the Windows step compares its quorvel-cli with build/bin's.
echo "== Windows builds (cross-built, tested under wine64)"
bash scripts/windows.sh

echo "All tests passed."
