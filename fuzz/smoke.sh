#!/usr/bin/env bash
# Builds every libFuzzer target with clang in build-fuzz and runs each for a few
# seconds from its seeds in fuzz/corpus/<target>/ (with fuzz/<target>.dict when there
# is one), all at once. Exits non-zero when
# a target finds a crash, a leak, undefined behaviour or a timeout; the input that
# did it is left in build-fuzz/fuzz/artifacts/.
#   QV_FUZZ_SECONDS  seconds per target (default 6)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${QV_FUZZ_SECONDS:-6}

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_BUILD_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_GUI=OFF \
  -DQV_SANITIZE=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  >/dev/null
cmake --build "$build" --target qv_fuzz_all -j "$(nproc)"

mapfile -t targets < <(grep -v '^$' "$build/fuzz/targets.txt" || true)
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets"
  exit 0
fi
artifacts="$build/fuzz/artifacts"
logs="$build/fuzz/logs"
mkdir -p "$artifacts" "$logs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A pids
for target in "${targets[@]}"; do
  seeds=()
  [[ -d "$root/fuzz/corpus/$target" ]] && seeds=("$root/fuzz/corpus/$target")
  dict=()
  [[ -f "$root/fuzz/$target.dict" ]] && dict=("-dict=$root/fuzz/$target.dict")
  # The patch reader is held to less memory: entries it reads may state 64 MiB
  # together, and an input stating more must be refused before it is inflated.
  rss=2048
  [[ $target == patch_fuzz ]] && rss=512
  mkdir -p "$work/$target"
  # New inputs go to a scratch folder; the committed seeds are only read.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss" \
    -artifact_prefix="$artifacts/$target-" -print_final_stats=1 "${dict[@]}" \
    "$work/$target" "${seeds[@]}" >"$logs/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$target.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $target: ok ($runs runs in ${seconds}s)"
  else
    echo "fuzz $target: FAILED (log $logs/$target.log)"
    tail -n 40 "$logs/$target.log"
    failed=1
  fi
done
exit "$failed"
