#!/usr/bin/env bash
# The layering of src/, checked from the include lines: a file may include its own
# folder and the folders of lower tiers only; folders of one tier do not include
# each other. Also: no two files of one name anywhere under src/ (CMakeLists.txt
# aside), so that a name says which file it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/src"

# The allowed order, lowest first: one tier a line.
tiers=(
  "platform text lwcodec"  # lwcodec: standalone; others reach only its public header
  "package"
  "block"
  "picture sound"
  "patch demo"
  "model"
  "presenter batch"
  "cli"
  "shell"
)

declare -A tier_of
for i in "${!tiers[@]}"; do
  for folder in ${tiers[$i]}; do tier_of[$folder]=$i; done
done

failed=0
for dir in */; do
  dir=${dir%/}
  if [[ -z ${tier_of[$dir]+x} ]]; then
    echo "check_layers: src/$dir has no place in scripts/check_layers.sh" >&2
    failed=1
  fi
done

# Every quoted include of the form "folder/...", judged in one pass.
tier_list=$(for f in "${!tier_of[@]}"; do printf '%s=%s ' "$f" "${tier_of[$f]}"; done)
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z0-9_]+/' --include='*.h' --include='*.cpp' \
    --include='*.c' --include='*.hpp' --include='*.inc' . |
  awk -v tiers="$tier_list" '
    BEGIN { n = split(tiers, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); tier[kv[1]] = kv[2] } }
    {
      sub(/^\.\//, "")
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      from = file; sub(/\/.*/, "", from)
      to = target; sub(/\/.*/, "", to)
      if (from == to || !(to in tier)) next
      if (from == "lwcodec")
        why = "the codec library includes nothing of the tool"
      else if (to == "lwcodec" && target != "lwcodec/brelcodec.h")
        why = "only the codec'"'"'s public header lwcodec/brelcodec.h"
      else if (tier[to] + 0 >= tier[from] + 0)
        why = from " may not include " to
      else next
      printf "check_layers: src/%s:%s includes %s: %s\n", file, line, target, why > "/dev/stderr"
      bad = 1
    }
    END { exit bad }' || failed=1

dups=$(find . -type f ! -name CMakeLists.txt -printf '%f\n' | sort | uniq -d)
if [[ -n $dups ]]; then
  while IFS= read -r name; do
    echo "check_layers: two files named $name:" $(find . -type f -name "$name" | sed 's#^\./#src/#' | sort) >&2
  done <<<"$dups"
  failed=1
fi

if ((failed)); then
  echo "check_layers: FAILED" >&2
  exit 1
fi
echo "check_layers: includes follow the layers; file names are unique"
