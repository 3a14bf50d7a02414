#!/usr/bin/env bash
# Runs two builds of quorvel-cli over the same inputs at the same paths and
# compares what each run gives: stdout, stderr, exit status, every file written
# (export folders, the game folder after an import) byte for byte. What the runs
# leave in the tool folder and the game files' permissions are listed apart: the
# reading commands of a newer build may leave them alone where an older one did not.
#
# Usage: compare_cli_runs.sh OLD_CLI NEW_CLI WORK
#   WORK/corpus/demo      a demo game folder (quorvel-cli make-demo), made when missing
#   WORK/corpus/damaged   the damaged folders (QV_DAMAGED_CORPUS of qv_e2e_tests), one
#                         subfolder each with game/ and open.txt
# Exit status 0 when every compared output is identical.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
work=$(realpath -m "$3")
corpus=$work/corpus
run=$work/run          # both builds run here, so paths in their output are the same
results=$work/results
mkdir -p "$corpus" "$results"
[[ -d $corpus/demo ]] || "$old" make-demo "$corpus/demo" >/dev/null
[[ -d $corpus/damaged ]] || { echo "missing $corpus/damaged" >&2; exit 2; }

# The files below a folder: path, size and SHA-256, sorted; or their permissions.
manifest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) || true; }
modes() { (cd "$1" && find . -type f -printf '%p %m\n' | sort) || true; }
listing() { (cd "$1" && find . \( -type f -o -type l -o -type d \) -printf '%y %p\n' | sort) || true; }

# A 4 × 4 32-bit BMP, rows bottom-up, of one colour.
bmp() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
w = h = 4
px = bytes([int(sys.argv[2]), 0x40, 0x80, 0xFF]) * (w * h)
head = b"BM" + struct.pack("<IHHI", 54 + len(px), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(px), 0, 0, 0, 0)
open(sys.argv[1], "wb").write(head + info + px)
PY
}

# One case: a fresh game copy (read-only files, as the game ships them), a tool
# folder with a Cache marker, then the command. Results go to $results/<build>/<case>.
one() {
  local build=$1 cli=$2 name=$3 source=$4 open=$5 command=$6
  shift 6
  local out=$results/$build/$name
  rm -rf "$run" && mkdir -p "$run/tool/Cache" "$run/out" "$out"
  cp -a "$source" "$run/game"
  chmod -R a-w "$run/game"
  chmod u+w "$run/game" "$run/game"/*/ 2>/dev/null || true
  echo marker >"$run/tool/Cache/marker"
  local args=()
  for a in "$@"; do args+=("${a//@RUN@/$run}"); done
  set +e
  (cd "$run" && "$cli" "$command" "$run/game/$open" "${args[@]}" --tool-folder "$run/tool" \
    >"$out/stdout" 2>"$out/stderr")
  echo $? >"$out/status"
  set -e
  manifest "$run/out" >"$out/out.files"
  manifest "$run/game" >"$out/game.files"
  modes "$run/game" >"$out/game.modes"
  listing "$run/tool" >"$out/tool.listing"
  chmod -R u+w "$run/game"
}

cases() {
  local build=$1 cli=$2
  local demo=$corpus/demo
  one "$build" "$cli" demo-info "$demo" DATA0.VLK info
  one "$build" "$cli" demo-info-json "$demo" DATA0.VLK info --json
  one "$build" "$cli" demo-info-block "$demo" DATA0.VLK info --block 18998
  one "$build" "$cli" demo-export-head "$demo" DATA0.VLK export --out @RUN@/out --first 1 --last 1500
  one "$build" "$cli" demo-export-tail "$demo" DATA0.VLK export --out @RUN@/out --first 18990 --last 99999
  one "$build" "$cli" demo-export-sounds "$demo" DATA0.VLK export --out @RUN@/out --sounds
  one "$build" "$cli" demo-import "$demo" DATA0.VLK import --from "$work/import"
  one "$build" "$cli" demo-import-full "$demo" DATA0.VLK import --from "$work/import" --pack-mode full
  for d in "$corpus"/damaged/*/; do
    local n
    n=$(basename "$d")
    local open
    open=$(cat "$d/open.txt")
    one "$build" "$cli" "$n-info" "$d/game" "$open" info
    one "$build" "$cli" "$n-info-json" "$d/game" "$open" info --json
    one "$build" "$cli" "$n-export" "$d/game" "$open" export --out @RUN@/out
    one "$build" "$cli" "$n-export-sounds" "$d/game" "$open" export --out @RUN@/out --sounds
    one "$build" "$cli" "$n-import" "$d/game" "$open" import --from "$work/import"
  done
}

# The pictures to import: frames of the demo's first blocks and of a portrait block,
# and names that point to no frame.
rm -rf "$work/import" && mkdir -p "$work/import"
for f in 00000001_00001 00000002_00001 00000007_00002 00000100_00001 00018998_00001 00000001_00099 00099999_00001; do
  bmp "$work/import/$f.bmp" $((0x${f: -2} + 7))
done

rm -rf "$results/old" "$results/new"
cases old "$old"
cases new "$new"
rm -rf "$run"

same=0 differ=0
for c in "$results"/old/*/; do
  n=$(basename "$c")
  for f in stdout stderr status out.files game.files; do
    if cmp -s "$c/$f" "$results/new/$n/$f"; then
      same=$((same + 1))
    else
      differ=$((differ + 1))
      echo "DIFFERENT $n/$f"
      diff "$c/$f" "$results/new/$n/$f" | head -5 || true
    fi
  done
  for f in game.modes tool.listing; do
    cmp -s "$c/$f" "$results/new/$n/$f" || echo "changed (not compared) $n/$f: $(diff "$c/$f" "$results/new/$n/$f" | grep '^[<>]' | tr '\n' ' ' | cut -c1-200)"
  done
done
echo "identical: $same  different: $differ  (cases: $(ls "$results/old" | wc -l))"
[[ $differ -eq 0 ]]
