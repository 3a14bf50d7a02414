#!/usr/bin/env bash
# Windows builds, cross-compiled with Debian's mingw-w64 and tested under wine64:
#   build-win64/bin               quorvel.exe, quorvel-cli.exe, libvorbisfile_64.dll,
#                                 Plugins/Brelcodec.dll, Plugins/texconv.exe
#   build-win32/bin/Plugins       the 32-bit Brelcodec.dll (built and its exports checked;
#                                 32-bit programs cannot run on this kernel)
#   dist/quorvel-windows-x64.zip  the 64-bit tool folder, with the Qt DLLs the window loads
# The libraries Debian has no mingw build of (libdeflate, libogg, libvorbis, libsquish, nettle,
# libpng) are built once from Debian's sources into build-win64/deps and reused. Qt for
# Windows is built from Debian's qt6-base source by scripts/qt_windows.sh into a cache
# outside the checkout (/var/cache/quorvel-build, or $QV_QT_CACHE) that later runs reuse.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${QV_JOBS:-$(nproc)}
win64=$root/build-win64
win32=$root/build-win32
deps=$win64/deps
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64.cmake
triple=x86_64-w64-mingw32

# ---- packages
need=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine64 wine64-tools
      dpkg-dev zip libstb-dev googletest cmake ninja-build pkg-config m4 qt6-base-dev
      qt6-base-dev-tools qt6-translations-l10n xvfb xauth fonts-wine)
missing=()
for pkg in "${need[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true) == "install ok installed" ]] || missing+=("$pkg")
done
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- libraries, once
deps_version=3  # raise to rebuild the cache when the recipe below changes
build_deps() {
  rm -rf "$deps"
  mkdir -p "$deps/src" "$prefix/include" "$prefix/lib/pkgconfig"
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding Debian's source packages to apt"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      $sudo tee /etc/apt/sources.list.d/bookworm-src.sources >/dev/null
    $sudo apt-get update -qq
  fi
  (cd "$deps/src" && apt-get source -qq libdeflate libogg libvorbis libsquish nettle 2>&1 | grep -v '^dpkg-source: info' || true)
  local cm=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQV_WINDOWS_PREFIX="$prefix"
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
            -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -Wno-dev)

  # libdeflate (1.14 has a Makefile only; its static archive is named for MSVC)
  make -s -C "$deps"/src/libdeflate-*/ -j "$jobs" CC=$triple-gcc-posix AR=$triple-ar libdeflatestatic.lib
  cp "$deps"/src/libdeflate-*/libdeflatestatic.lib "$prefix/lib/libdeflate.a"
  cp "$deps"/src/libdeflate-*/libdeflate.h "$prefix/include/"
  printf 'prefix=%s\nName: libdeflate\nDescription: libdeflate\nVersion: 1.14\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib -ldeflate\n' \
    "$prefix" > "$prefix/lib/pkgconfig/libdeflate.pc"

  # libogg, libvorbis (vorbis, vorbisenc, vorbisfile), libsquish: their own CMake builds
  cmake -S "$deps"/src/libogg-*/ -B "$deps/b-ogg" "${cm[@]}" -DINSTALL_DOCS=OFF >/dev/null
  cmake --build "$deps/b-ogg" -j "$jobs" --target install >/dev/null
  cmake -S "$deps"/src/libvorbis-*/ -B "$deps/b-vorbis" "${cm[@]}" >/dev/null
  cmake --build "$deps/b-vorbis" -j "$jobs" --target install >/dev/null
  cmake -S "$deps"/src/libsquish-*/ -B "$deps/b-squish" "${cm[@]}" -DBUILD_SQUISH_WITH_OPENMP=OFF \
    -DBUILD_SQUISH_EXTRA=OFF >/dev/null
  cmake --build "$deps/b-squish" -j "$jobs" --target install >/dev/null

  # nettle (SHA-256 of the patch layer): the static library alone, without the public-key
  # half (hogweed, which needs GMP). m4 turns its assembler sources into code. Debian's
  # patches leave aclocal.m4 newer than the configuration header's stamp, which would have
  # make run autoheader at install; the touch keeps the shipped header.
  local nettle
  nettle=$(echo "$deps"/src/nettle-*/)
  touch "$nettle/stamp-h.in" "$nettle/config.h.in"
  if ! (cd "$nettle" && ./configure -q --host=$triple CC=$triple-gcc-posix --prefix="$prefix" \
          --libdir="$prefix/lib" --disable-shared --disable-public-key --disable-documentation \
          --disable-openssl && make -s -j "$jobs" libnettle.a &&
        make -s install-headers install-static install-pkgconfig) >"$deps/nettle.log" 2>&1; then
    tail -30 "$deps/nettle.log"; return 1
  fi

  # libvorbisfile_64.dll: the decoder the tool loads at run time, one DLL with libvorbis
  # and libogg inside and only the ov_ calls exported (vorbis' own .def, whose empty
  # LIBRARY line GNU ld rejects).
  grep -v '^LIBRARY' "$deps"/src/libvorbis-*/win32/vorbisfile.def > "$deps/vorbisfile.def"
  $triple-gcc-posix -shared -static -o "$prefix/lib/libvorbisfile_64.dll" "$deps/vorbisfile.def" \
    -Wl,--whole-archive "$prefix/lib/libvorbisfile.a" -Wl,--no-whole-archive \
    "$prefix/lib/libvorbis.a" "$prefix/lib/libogg.a"

  # stb_dxt (header-only in Debian's libstb-dev; the converter links the implementation)
  mkdir -p "$prefix/include/stb"
  cp /usr/include/stb/stb_dxt.h "$prefix/include/stb/"
  printf '#include <string.h>\n#define STB_DXT_IMPLEMENTATION\n#include <stb_dxt.h>\n' > "$deps/stb_dxt.c"
  $triple-gcc-posix -O2 -c -I"$prefix/include/stb" "$deps/stb_dxt.c" -o "$deps/stb_dxt.o"
  $triple-ar rcs "$prefix/lib/libstb.a" "$deps/stb_dxt.o"
  printf 'prefix=%s\nName: stb\nDescription: stb\nVersion: 0\nCflags: -I${prefix}/include/stb\nLibs: -L${prefix}/lib -lstb\n' \
    "$prefix" > "$prefix/lib/pkgconfig/stb.pc"

  # GoogleTest from Debian's googletest sources (the tests use no gmock)
  cmake -S /usr/src/googletest -B "$deps/b-gtest" "${cm[@]}" -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$deps/b-gtest" -j "$jobs" --target install >/dev/null

  rm -rf "$deps"/b-* "$deps/src"
  echo "$deps_version" > "$deps/stamp"
}
if [[ "$(cat "$deps/stamp" 2>/dev/null)" != "$deps_version" ]]; then
  echo "== Windows: cross-building libdeflate, libogg, libvorbis, libsquish, nettle, GoogleTest"
  t0=$SECONDS
  build_deps
  echo "   done in $((SECONDS - t0)) s"
fi

# libpng, static, with mingw's static zlib (libz-mingw-w64-dev), compiled from Debian's
# sources with the library's prebuilt configuration. Cached apart from the libraries above so
# that adding it does not rebuild them.
png_version=3
build_png() {
  local src=$deps/src-png
  rm -rf "$src" && mkdir -p "$src"
  (cd "$src" && apt-get source -qq libpng1.6 2>&1 | grep -v '^dpkg-source: info' || true)
  local dir
  dir=$(echo "$src"/libpng1.6-*/)
  cp "$dir/scripts/pnglibconf.h.prebuilt" "$dir/pnglibconf.h"
  local objs=()
  for c in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
           pngwio pngwrite pngwtran pngwutil; do
    $triple-gcc-posix -O2 -DPNG_ARM_NEON_OPT=0 -DPNG_INTEL_SSE_OPT=0 -c "$dir/$c.c" -o "$src/$c.o" &
    objs+=("$src/$c.o")
  done
  wait
  rm -f "$prefix/lib/libpng16.a"
  $triple-ar rcs "$prefix/lib/libpng16.a" "${objs[@]}"
  cp "$dir/png.h" "$dir/pngconf.h" "$dir/pnglibconf.h" "$prefix/include/"
  printf 'prefix=%s\nName: libpng\nDescription: libpng\nVersion: 1.6.39\nCflags: -I${prefix}/include\nLibs: -L${prefix}/lib -lpng16 -lz\n' \
    "$prefix" > "$prefix/lib/pkgconfig/libpng.pc"
  rm -rf "$src"
  echo "$png_version" > "$deps/stamp-png"
}
if [[ "$(cat "$deps/stamp-png" 2>/dev/null)" != "$png_version" ]]; then
  echo "== Windows: cross-building libpng"
  build_png
fi

# stb_image.h, header only (the tree compiles its implementation): copied on every run,
# so that the libraries above need not be built again for it.
cp /usr/include/stb/stb_image.h "$prefix/include/stb/"

# ---- Qt for Windows (Core, Gui, Widgets, Test, the windows and offscreen platforms)
echo "== Windows: Qt for Windows (cached outside the checkout)"
t0=$SECONDS
qt=$(QV_QT_JOBS=${QV_QT_JOBS:-$jobs} bash "$root/scripts/qt_windows.sh" | tail -1)
[[ -f "$qt/stamp" ]] || { echo "FAILED: Qt for Windows"; exit 1; }
echo "   $qt ($((SECONDS - t0)) s)"

# ---- builds
echo "== Windows: 64-bit build (build-win64)"
# Qt for Windows from its cache, with Debian's Linux Qt as its host tools (moc, rcc, uic).
cmake -S . -B "$win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQV_WINDOWS_PREFIX="$prefix" \
  -DQV_QT_PREFIX="$qt" -DCMAKE_PREFIX_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DQV_BUILD_GUI=ON -DQV_BUILD_BENCH=OFF -DQV_SKIP_DIRS=make_demo \
  -Dpkgcfg_lib_QV_LIBPNG_z="/usr/$triple/lib/libz.a" >/dev/null
cmake --build "$win64" -j "$jobs"
# A thread_local object with a destructor is destroyed after mingw-w64's emulated TLS
# has already freed the thread's storage: the destructor frees a stale pointer as the
# thread ends. Such objects register through __cxa_thread_atexit; no program may link it.
for program in "$win64"/bin/*.exe "$win64"/bin/Plugins/*.exe "$win64"/bin/Plugins/*.dll "$win64"/tests/*.exe; do
  if $triple-nm "$program" 2>/dev/null | grep -q ' T __cxa_thread_atexit$'; then
    echo "FAILED: $program has a thread_local object with a destructor (see src/package/coder_pool.h)"
    exit 1
  fi
done
echo "== Windows: 32-bit Brelcodec.dll (build-win32)"
cmake -S . -B "$win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQV_MINGW_TRIPLE=i686-w64-mingw32 \
  -DCMAKE_BUILD_TYPE=Release -DQV_CODEC_ONLY=ON >/dev/null
cmake --build "$win32" -j "$jobs"

# ---- export tables
# Only the named calls, under exactly these names; and no DLL but the system's.
check_exports() {
  local dll=$1; shift
  local got want
  got=$(objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  want=$(printf '%s\n' "$@" | sort)
  if [[ "$got" != "$want" ]]; then
    echo "FAILED: exports of $dll:"; echo "$got"; return 1
  fi
  local imports
  imports=$(objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for lib in $imports; do
    case $lib in kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|api-ms-win-*) ;;
      *) echo "FAILED: $dll needs $lib"; return 1 ;;
    esac
  done
  echo "   $(basename "$(dirname "$(dirname "$dll")")")/…/$(basename "$dll"): exports $(echo $want) — imports $imports"
}
echo "== Windows: export tables"
check_exports "$win32/bin/Plugins/Brelcodec.dll" _LW_MemoryDecode@24 _LW_MemoryEncode@24 _LW_Free@4 \
  _LW_Decode@20 _LW_Encode@20 _LW_FileDecode@16 _LW_FileEncode@16
check_exports "$win64/bin/Plugins/Brelcodec.dll" LW_MemoryDecode LW_MemoryEncode LW_Free LW_Decode LW_Encode \
  LW_FileDecode LW_FileEncode LW_MemoryEncodeLength
if command -v winedump >/dev/null || [[ -x /usr/lib/wine/winedump ]]; then
  PATH=$PATH:/usr/lib/wine winedump -j export "$win32/bin/Plugins/Brelcodec.dll" | grep -E '^\s+[0-9a-f]+\s' || true
fi

# ---- tests under Wine
# A Wine prefix of our own; the debugger is off, so a crash ends the program with its
# exception code (a non-zero status) instead of waiting in a debugger.
export WINEPREFIX=$win64/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export PATH=$PATH:/usr/lib/wine
# The test programs that link Brelcodec.dll find it and the decoder DLL here, and
# those of the windowed program Qt's DLLs and the compiler's run-time DLLs that Qt's
# need (the tool's own programs link that run time in).
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
mingw_runtime=(/usr/lib/gcc/$triple/*-posix/libstdc++-6.dll /usr/lib/gcc/$triple/*-posix/libgcc_s_seh-1.dll
               /usr/$triple/lib/libwinpthread-1.dll)
export WINEPATH="$(winpath "$win64/bin/Plugins");$(winpath "$win64/bin");$(winpath "$qt/bin");$(winpath "$(dirname "${mingw_runtime[0]}")");$(winpath "/usr/$triple/lib")"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wine64 wineboot -i >/dev/null 2>&1
  wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
  wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
fi
# Qt's windows platform asks for "Segoe UI", which Wine lacks: without a replacement
# Latin texts come out in a bitmap font (the fonts themselves: fonts-wine).
if ! grep -q '"Segoe UI"="Tahoma"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d Tahoma /f >/dev/null 2>&1
  wineserver -w
fi
echo "== Windows: test programs under wine64"
# One Wine server for the whole step, kept running (each program would otherwise start
# and stop one), with Wine's own services started apart: the first program would leave
# them holding its output pipe open, and CTest waits for that pipe to close.
wine_up() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # fails when one is running already
  wine64 wineboot </dev/null >/dev/null 2>&1
}
# Ends every Wine process of the prefix (the stand-ins for the game among them).
wine_down() { wineserver -k 2>/dev/null || true; }
trap wine_down EXIT
wine_up
# Cases left out by name (every other case of their programs still runs), each for
# what Wine or Windows cannot do:
not_ported=(
  # Symbolic links: Wine 8 makes none (CreateSymbolicLinkW reports success and makes
  # nothing), and on Windows they need a privilege; std::filesystem::create_symlink of
  # mingw's C++ library is not implemented at all.
  TempPackOwnerTest.OwnerOfALinkIsThatOfItsFile
  RewriteTest.AGameFolderOfLinksIsWrittenThroughTheLinks
  ResolveLinks.FollowsALinkToItsFile
  CliTest.ImportIntoAFolderOfLinksKeepsSharedRecords
  GameFolder.ScanLeavesOutFoldersWithoutListedFilesAndSurvivesLinkLoops
  ShellTest.TreeListsWhatTheToolOpensAtAnyDepth
)
# The windowed program's tests run on Qt's offscreen platform, as on Linux.
export QT_QPA_PLATFORM=offscreen
# The longest programs run in pieces at once (scripts/wine_tests.cmake): most of their
# time is Wine starting processes.
split=(qv_cli_tests qv_presenter_tests qv_e2e_tests qv_patch_tests)
cmake -DBUILD="$win64" -DOUT="$win64/wine-tests" -DSPLIT="$(IFS=";"; echo "${split[*]}")" -DSHARDS=3 \
  -DFILTER="$(IFS=:; echo "${not_ported[*]}")" -P "$root/scripts/wine_tests.cmake"
ctest --test-dir "$win64/wine-tests" --output-on-failure -j "$jobs" --timeout 900
wine_down
unset QT_QPA_PLATFORM

# ---- the main window through Qt's real windows platform, on an X server
# A demo written by quorvel-cli.exe, opened by quorvel.exe --screenshot under wine64 on
# Xvfb; the picture must show the first texture as the Linux quorvel-cli decodes it,
# pixel for pixel (qv_find_picture, built with the Linux tests).
echo "== Windows: quorvel.exe's main window (windows platform, Xvfb, wine64)"
shot=$win64/screenshot
rm -rf "$shot" && mkdir -p "$shot/tool" "$shot/texture"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
stop_xvfb() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
trap 'wine_down; stop_xvfb' EXIT
export DISPLAY=$display
wine_up
wine64 "$win64/bin/quorvel-cli.exe" make-demo "$shot/demo" --blocks 60 --seed 7 --tool-folder "$shot/tool" >/dev/null
printf '[GamePath]\r\nPATH_Velk=%s\r\n' "$(winpath "$shot/demo")" >"$shot/tool/Quorvel.ini"
QT_QPA_PLATFORM=windows wine64 "$win64/bin/quorvel.exe" --tool-folder "$shot/tool" --screenshot "$shot/window.png" \
  >"$shot/stdout" 2>"$shot/stderr" || { cat "$shot/stderr"; echo "FAILED: quorvel.exe --screenshot"; exit 1; }
wine_down
stop_xvfb
trap wine_down EXIT
unset DISPLAY
if [[ -x "$root/build/bin/quorvel-cli" && -x "$root/build/tests/qv_find_picture" ]]; then
  "$root/build/bin/quorvel-cli" export "$shot/demo/DATA0.VLK" --out "$shot/texture" --first 1 --last 1 \
    --format png --tool-folder "$shot/linux-tool" >/dev/null
  if ! "$root/build/tests/qv_find_picture" "$shot/window.png" "$shot/texture/00000001_00001.png"; then
    echo "FAILED: $shot/window.png does not show the first texture"; exit 1
  fi
else
  echo "   no Linux build (build/bin/quorvel-cli, build/tests/qv_find_picture): only the file is checked"
  [[ -s "$shot/window.png" ]] || { echo "FAILED: no $shot/window.png"; exit 1; }
fi
# The 32-bit library binds by its decorated names from C as well (built, not run).
i686-w64-mingw32-gcc-posix -O2 -Wall -Wextra -I src tests/lwcodec/dll_client.c -o "$win32/bin/dll_client.exe"

# ---- the same answers as the Linux build
# quorvel-cli.exe and the Linux quorvel-cli on the same folders: status, what they
# print (paths written alike) and every exported file must agree.
linux_cli=$root/build/bin/quorvel-cli
if [[ -x "$linux_cli" ]]; then
  echo "== Windows: quorvel-cli.exe against the Linux build (demo folder, damaged folders)"
  wine_up
  cmp_root=$win64/compare
  rm -rf "$cmp_root" && mkdir -p "$cmp_root/corpus"
  # One subfolder per case with game/ and open.txt (the damaged folders' layout).
  "$linux_cli" make-demo "$cmp_root/corpus/demo/game" --blocks 60 --seed 7 >/dev/null
  echo -n DATA0.VLK > "$cmp_root/corpus/demo/open.txt"
  QV_DAMAGED_CORPUS=$cmp_root/corpus "$root/build/tests/qv_e2e_tests" \
    --gtest_filter='DamagedFolderCorpus.*' >/dev/null
  # Paths as the Linux build writes them: the Windows folder prefix and separators.
  normalize() {
    sed -e 's/\\\\/\//g' -e 's/\\/\//g' -e "s#Z:${cmp_root}#${cmp_root}#g" -e "s#${cmp_root}#<dir>#g"
  }
  run_both() {  # name args...: both builds, each with its own tool folder; @SIDE@ in
    local name=$1; shift  # an argument becomes linux or windows
    local side
    for side in linux windows; do
      local out=$cmp_root/$side/$name; mkdir -p "$out"
      local args=("${@//@SIDE@/$side}") status=0
      if [[ $side == linux ]]; then
        "$linux_cli" "${args[@]}" --tool-folder "$cmp_root/$side/tool" >"$out/stdout" 2>"$out/stderr" || status=$?
      else
        wine64 "$win64/bin/quorvel-cli.exe" "${args[@]}" --tool-folder "$cmp_root/$side/tool" \
          >"$out/stdout" 2>"$out/stderr" || status=$?
      fi
      echo "$status" >"$out/status"
      normalize <"$out/stdout" | sed "s#/$side/#/@SIDE@/#g" >"$out/stdout.n"
      normalize <"$out/stderr" | sed "s#/$side/#/@SIDE@/#g" >"$out/stderr.n"
    done
    local f
    for f in status stdout.n stderr.n; do
      if ! cmp -s "$cmp_root/linux/$name/$f" "$cmp_root/windows/$name/$f"; then
        echo "   MISMATCH $name/$f"; diff "$cmp_root/linux/$name/$f" "$cmp_root/windows/$name/$f" | head -5 || true
        mismatches=$((mismatches + 1))
      fi
    done
  }
  mismatches=0
  for folder in "$cmp_root"/corpus/*/; do
    name=$(basename "$folder")
    open=${folder}game/$(cat "$folder/open.txt")
    mkdir -p "$cmp_root/linux/export-$name" "$cmp_root/windows/export-$name"
    run_both "run-info-$name" info "$open" --json
    run_both "run-export-$name" export "$open" --out "$cmp_root/@SIDE@/export-$name"
    if ! diff -r -q "$cmp_root/linux/export-$name" "$cmp_root/windows/export-$name" >/dev/null; then
      echo "   MISMATCH exported files of $name"; mismatches=$((mismatches + 1))
    fi
  done
  # The demo written by quorvel-cli.exe (threads that pack blocks) opens alike; its
  # bytes are not compared: libvorbis' encoder rounds differently with each C library.
  wine64 "$win64/bin/quorvel-cli.exe" make-demo "$cmp_root/windows/demo" --blocks 60 --seed 7 \
    --tool-folder "$cmp_root/windows/tool" >/dev/null
  wine64 "$win64/bin/quorvel-cli.exe" info "$cmp_root/windows/demo/DATA0.VLK" --json \
    --tool-folder "$cmp_root/windows/tool" >/dev/null
  count=$(ls -d "$cmp_root"/corpus/*/ | wc -l)
  wine_down
  if ((mismatches)); then echo "FAILED: $mismatches differences"; exit 1; fi
  echo "   $count folders: the same statuses, texts and exported files"
else
  echo "== Windows: no Linux build at build/bin/quorvel-cli; comparison skipped"
fi

# ---- the tool folder
echo "== Windows: dist/quorvel-windows-x64.zip"
stage=$win64/dist/Quorvel
rm -rf "$win64/dist" && mkdir -p "$stage/Plugins" "$root/dist"
cp "$win64/bin/quorvel.exe" "$win64/bin/quorvel-cli.exe" "$win64/bin/libvorbisfile_64.dll" "$stage/"
cp "$win64/bin/Plugins/Brelcodec.dll" "$win64/bin/Plugins/texconv.exe" "$stage/Plugins/"
# Qt: the DLLs quorvel.exe imports, and the plugins it loads: the windows platform (the
# offscreen one for --screenshot), the Windows style, the ICO reader (Qt's file dialogs
# read icons). qt.conf points Qt at them and at its Chinese texts, which are Debian's
# (qt6-translations-l10n: the same Qt version; .qm files are alike on every system).
mkdir -p "$stage/qt/platforms" "$stage/qt/styles" "$stage/qt/imageformats" "$stage/qt/translations"
for dll in $(objdump -p "$win64/bin/quorvel.exe" | sed -n 's/^\s*DLL Name: \(Qt6.*\.dll\)$/\1/p'); do
  cp "$qt/bin/$dll" "$stage/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$qt/plugins/platforms/qoffscreen.dll" "$stage/qt/platforms/"
cp "$qt"/plugins/styles/qwindowsvistastyle.dll "$stage/qt/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$stage/qt/imageformats/"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/qt/translations/"
printf '[Paths]\r\nPrefix=qt\r\nPlugins=.\r\nTranslations=translations\r\n' >"$stage/qt.conf"
cp "${mingw_runtime[@]}" "$stage/"
# Every DLL that a shipped file imports is shipped or is the system's.
for file in "$stage"/*.exe "$stage"/*.dll "$stage"/qt/*/*.dll "$stage"/Plugins/*; do
  for lib in $(objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [[ -f "$stage/$lib" ]] && continue
    case ${lib,,} in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|comdlg32.dll| \
      winmm.dll|msvcrt.dll|ws2_32.dll|shlwapi.dll|version.dll|dwmapi.dll|uxtheme.dll|imm32.dll|netapi32.dll| \
      userenv.dll|winspool.drv|d3d9.dll|d3d11.dll|d3d12.dll|dxgi.dll|dwrite.dll|d2d1.dll|wtsapi32.dll| \
      setupapi.dll|shcore.dll|mpr.dll|authz.dll|comctl32.dll|rpcrt4.dll|bcrypt.dll|api-ms-win-*) ;;
      *) echo "FAILED: $(basename "$file") needs $lib, which is not shipped"; exit 1 ;;
    esac
  done
done
# Licences of everything shipped: Qt and the libraries inside its DLLs (the Qt
# cache keeps them), the libraries linked into the tool's programs, the compiler's
# run time (Debian's copyright files, which hold the licence texts).
mkdir -p "$stage/licenses"
cp "$qt"/licenses/* "$stage/licenses/"
for pkg in libdeflate-dev libogg-dev libvorbis-dev libsquish-dev nettle-dev libpng-dev libstb-dev \
           libz-mingw-w64-dev gcc-mingw-w64-base mingw-w64-common; do
  cp "/usr/share/doc/$pkg/copyright" "$stage/licenses/$pkg.copyright"
done
cp "$root/README.md" "$stage/README.md"
cp "$root/docs/windows.md" "$stage/WINDOWS.md"
x86_64-w64-mingw32-strip "$stage"/*.exe "$stage"/*.dll "$stage"/qt/*/*.dll "$stage"/Plugins/*
rm -f "$root/dist/quorvel-windows-x64.zip"
(cd "$win64/dist" && zip -qr "$root/dist/quorvel-windows-x64.zip" Quorvel)
# The 32-bit codec library for 32-bit callers, beside the 64-bit tool folder.
mkdir -p "$root/dist/x86" && cp "$win32/bin/Plugins/Brelcodec.dll" "$root/dist/x86/"
echo "   $(du -h "$root/dist/quorvel-windows-x64.zip" | cut -f1), $(cd "$win64/dist" && find Quorvel -type f | wc -l) files;" \
  "and dist/x86/Brelcodec.dll (32-bit)"
echo "Windows builds passed."
