#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build,
# then a build with AddressSanitizer and UndefinedBehaviorSanitizer; then every
# test program that starts threads once more with ThreadSanitizer;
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

echo "== Debian package: built, installed, run from its installed place, removed"
# The installed programs keep no file in their own folder: the settings, the demo's
# temporary files and the screenshot's tool files land in the user's data folder.
rm -f dist/quorvel_*_amd64.deb
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log; exit 1; }
deb=$(ls dist/quorvel_*_amd64.deb)
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
$sudo dpkg -i "$deb" >/dev/null
user=$(mktemp -d)
before=$(find /usr/lib/quorvel | sort)
(
  export HOME=$user XDG_DATA_HOME=$user/data
  quorvel-cli --version
  quorvel --version
  quorvel-cli make-demo "$user/demo" --blocks 30 --seed 3 >/dev/null
  printf '[GamePath]\r\nPATH_Velk=%s\r\n' "$user/demo" >"$user/data/Quorvel/Quorvel.ini"
  quorvel --screenshot "$user/shot.png" >/dev/null 2>"$user/stderr" || { cat "$user/stderr"; exit 1; }
  quorvel-cli export "$user/demo/DATA0.VLK" --out "$user" --first 1 --last 1 --format png >/dev/null
) || { $sudo dpkg -r quorvel >/dev/null; echo "FAILED: the installed programs"; exit 1; }
status=0
[[ "$(find /usr/lib/quorvel | sort)" == "$before" ]] || { echo "FAILED: files were written into /usr/lib/quorvel"; status=1; }
[[ -L "$user/data/Quorvel/Plugins/libbrelcodec.so" ]] || { echo "FAILED: no plugins in the data folder"; status=1; }
build/tests/qv_find_picture "$user/shot.png" "$user/00000001_00001.png" >/dev/null ||
  { echo "FAILED: the installed program's screenshot"; status=1; }
$sudo dpkg -r quorvel >/dev/null
rm -rf "$user"
((status == 0))
echo "   $(basename "$deb"): installed, ran, removed"

echo "== sanitizer build (address, undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
  -DQV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== thread sanitizer build (every test program whose code starts threads)"
# Threads: the platform's file and core helpers, the zp1 packer, the block reader,
# picture files, the originals baseline, the demo maker, the block describer, batch
# loader and writer threads, the command line's file system, the windowed
# program's worker, and the whole program as the end-to-end tests start it. The
# codec, text, sound and texconv tests start none and are left out.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DQV_BUILD_BENCH=OFF >/dev/null
tsan_tests=()
for t in qv_platform_tests qv_package_tests qv_block_tests qv_picture_tests qv_patch_tests qv_demo_tests \
  qv_model_tests qv_presenter_tests qv_batch_tests qv_cli_tests qv_shell_tests qv_shell_batch_tests qv_e2e_tests; do
  if cmake --build build-tsan --target help | grep -q "^$t:"; then tsan_tests+=("$t"); fi
done
if ((${#tsan_tests[@]} > 0)); then
  # The command-line and end-to-end tests build the programs they start.
  cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/scripts/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tsan_tests[*]}"))(_alone)?\$"
fi

if [[ -x fuzz/smoke.sh ]]; then
  echo "== fuzz smoke run"
  bash fuzz/smoke.sh
fi

# After the normal build: the Windows step compares its quorvel-cli with build/bin's.
echo "== Windows builds (cross-built, tested under wine64)"
bash scripts/windows.sh

echo "All tests passed."
