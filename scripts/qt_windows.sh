#!/usr/bin/env bash
# Qt 6 for 64-bit Windows, cross-built from Debian's own qt6-base source package with the
# mingw-w64 posix compilers, using Debian's Linux Qt as the host tools (moc, rcc, uic).
# Only what the windowed program and its tests load: Core, Gui, Widgets, Test, the
# `windows` and `offscreen` platform plugins (offscreen needs FreeType), the ICO image
# format (PNG is inside Gui). No Multimedia: the Windows build plays sound through the
# system's own waveOut calls.
#
# The install lives outside the checkout and survives between runs on this machine:
#   ${QV_QT_CACHE:-/var/cache/quorvel-build}/qt6-win64-<recipe>
# keyed by the recipe version below; a hit costs nothing. The build tree is deleted after
# installing. Prints the install folder as its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
recipe=1  # raise when the configuration below changes
cache_root=${QV_QT_CACHE:-/var/cache/quorvel-build}
prefix=$cache_root/qt6-win64-$recipe
jobs=${QV_QT_JOBS:-${QV_JOBS:-$(nproc)}}
triple=x86_64-w64-mingw32

if [[ -f "$prefix/stamp" ]]; then
  echo "$prefix"
  exit 0
fi

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
mkdir -p "$cache_root" 2>/dev/null || { $sudo mkdir -p "$cache_root" && $sudo chown "$(id -u):$(id -g)" "$cache_root"; }
# Checkouts on one machine share the cache: one builds, the others wait for it.
exec 9>"$cache_root/qt6-win64-$recipe.lock"
flock 9
if [[ -f "$prefix/stamp" ]]; then
  echo "$prefix"
  exit 0
fi
work=$cache_root/qt6-win64-$recipe.work
rm -rf "$work" "$prefix"
mkdir -p "$work"
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "Adding Debian's source packages to apt" >&2
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $sudo tee /etc/apt/sources.list.d/bookworm-src.sources >/dev/null
  $sudo apt-get update -qq
fi
# The same version as the host tools: Debian's moc must read what this Qt's headers declare.
version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
(cd "$work" && apt-get source -qq "qt6-base=$version" 2>&1 | grep -vE '^(dpkg-source: (info|warning)|W: Download)' || true) >&2
src=$(echo "$work"/qt6-base-*/)

# Qt's own toolchain file; Qt's generated qt.toolchain.cmake loads it again for the
# projects built against this Qt, so it is kept in the install.
mkdir -p "$prefix/lib/cmake"
cat > "$prefix/lib/cmake/mingw-w64-qt.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Feature choices, and why:
#  - OpenGL off through INPUT_opengl: switching the opengl feature off alone leaves
#    dynamicgl on, which does not compile in qwindowswindow.cpp.
#  - Direct2D and DirectWrite stay at their defaults: Direct2D off with DirectWrite 3 on
#    does not link qwindows.dll.
#  - tabletevent off: Debian's source leaves out the Wintab headers.
#  - Every third-party library bundled with Qt (there are no mingw builds of them here).
cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/mingw-w64-qt.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=ON -DFEATURE_png=ON \
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_harfbuzz=ON \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_sql_sqlite=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF \
  >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { grep -B2 -A20 'FAILED' "$work/build.log" | head -80 >&2; exit 1; }
cmake --install "$work/build" >/dev/null
# Licence texts of Qt and of the libraries bundled into its DLLs, for the release.
mkdir -p "$prefix/licenses"
cp "$src"/LICENSES/* "$prefix/licenses/" 2>/dev/null || true
cp "$src/debian/copyright" "$prefix/licenses/debian-copyright"
for lib in freetype harfbuzz-ng libpng pcre2 zlib double-conversion md4c; do
  for f in "$src/src/3rdparty/$lib"/{LICENSE*,COPYING*,LICENCE*,docs/FTL.TXT,docs/LICENSE.TXT}; do
    [[ -f "$f" ]] && cp "$f" "$prefix/licenses/$lib-$(basename "$f")"
  done
done
echo "$version $recipe" > "$prefix/stamp"
rm -rf "$work"
echo "$prefix"
