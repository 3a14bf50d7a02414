#!/usr/bin/env bash
# The run command: installs what is missing, builds, makes the demo game folder
# under ./demo and takes a short tour of it with quorvel-cli (what a package holds,
# exporting a range of blocks, importing an edited picture, the change it made).
#
# Environment: QV_BUILD_DIR (default build), QV_DEMO_DIR (default demo), QV_DEMO_BLOCKS
# (default 20000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${QV_BUILD_DIR:-build}
demo=${QV_DEMO_DIR:-demo}
blocks=${QV_DEMO_BLOCKS:-20000}

say() { printf '\n== %s\n' "$*"; }
run() {
  printf '$ %s\n' "$*"
  "$@"
}

say "Installing missing Debian packages (scripts/packages.txt)"
bash scripts/ensure_packages.sh

say "Building quorvel-cli and its plugins into $build/bin"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvel-cli
cli="$root/$build/bin/quorvel-cli"

say "Making the demo game folder $demo ($blocks blocks; every picture shows its block and frame number)"
run "$cli" make-demo "$demo" --blocks "$blocks"

tour="$demo/tour"
tool="$tour/tool"
rm -rf "$tour"
mkdir -p "$tour/export" "$tour/edited" "$tour/after" "$tool"
# The tour keeps its temporary packs, settings and change log in a tool folder of
# its own; LOGOUT=1 turns the change log on.
printf '[TOOLSET]\r\nLOGOUT=1\r\n' >"$tool/Quorvel.ini"
index="$demo/DATA0.VLK"

say "What the package holds"
run "$cli" info "$index" --tool-folder "$tool"
run "$cli" info "$index" --block 100 --tool-folder "$tool"

say "Exporting every picture of blocks 100 to 102"
run "$cli" export "$index" --out "$tour/export" --first 100 --last 102 --tool-folder "$tool"
ls -l "$tour/export"

say "Editing the first picture of block 100: a red band across its middle"
picture=00000100_00001.bmp
cp "$tour/export/$picture" "$tour/edited/$picture"
# Batch BMP files are 32-bit, rows top-down, pixels from byte 54 in blue, green,
# red, alpha order; width and height come from the header.
width=$(od -An -tu4 -j18 -N4 "$tour/edited/$picture" | tr -d ' ')
height=$(od -An -tu4 -j22 -N4 "$tour/edited/$picture" | tr -d ' ')
height=$((height > 2147483647 ? 4294967296 - height : height))
band=$((height / 4))
printf '\x00\x00\xff\xff%.0s' $(seq $((width * band))) |
  dd of="$tour/edited/$picture" bs=4096 seek=$((54 + (height / 2 - band / 2) * width * 4)) oflag=seek_bytes \
    conv=notrunc status=none
echo "$tour/edited/$picture: ${width}x${height}, rows $((height / 2 - band / 2)) to $((height / 2 + band / 2 - 1)) now red"

say "Importing it: the batch import replaces the frame and saves into the game's files"
ls -l "$demo"/DATA*.VLK
run "$cli" import "$index" --from "$tour/edited" --tool-folder "$tool"
ls -l "$demo"/DATA*.VLK

say "The change"
echo "Change log $tool/Velkdatachange.log:"
cat "$tool/Velkdatachange.log"
run "$cli" export "$index" --out "$tour/after" --first 100 --last 100 --tool-folder "$tool"
row=$((height / 2))
pixel() { od -An -tx1 -j$((54 + (row * width + width / 2) * 4)) -N4 "$1"; }
echo "Pixel in the middle of row $row (blue green red alpha):"
echo "  before: $(pixel "$tour/export/$picture")"
echo "  after:  $(pixel "$tour/after/$picture")"
echo "Bytes that differ between the exports before and after: $(cmp -l "$tour/export/$picture" "$tour/after/$picture" | wc -l)"

say "Done"
echo "Demo game folder: $(cd "$demo" && pwd) (the tour's files are in $tour)"
echo "Export and import it yourself: $cli --help"

say "The windowed program"
cmake --build "$build" -j "$(nproc)" --target quorvel
# quorvel gets a tool folder of its own: the settings file names the demo folder, so
# Open (Ctrl+O) lists it at once; the plugins are the build's.
gui="$demo/gui"
rm -rf "$gui"
mkdir -p "$gui/Plugins"
for plugin in "$root/$build/bin/Plugins"/*; do
  case "$plugin" in */temp.*) ;; *) ln -s "$plugin" "$gui/Plugins/" ;; esac
done
printf '[GamePath]\r\nPATH_Velk=%s\r\n' "$(cd "$demo" && pwd)" >"$gui/Quorvel.ini"
quorvel="$root/$build/bin/quorvel"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Starting quorvel: 文件 → 打开 (Ctrl+O) lists the demo folder; select DATA0.VLK in the tree."
  run "$quorvel" --tool-folder "$gui"
else
  shot="$(cd "$demo" && pwd)/quorvel.png"
  run "$quorvel" --tool-folder "$gui" --screenshot "$shot"
  echo "No display: the main window with the demo's first texture, drawn offscreen, is in $shot"
fi
