# Cross-building for Windows with Debian's mingw-w64 (the "-posix" compilers, whose
# C++ library has std::thread). QV_MINGW_TRIPLE picks the processor:
# x86_64-w64-mingw32 (default) or i686-w64-mingw32. QV_WINDOWS_PREFIX is the folder
# of the cross-built libraries (include/, lib/, lib/pkgconfig/). QV_QT_PREFIX is Qt for
# Windows (scripts/qt_windows.sh), found with -DCMAKE_PREFIX_PATH=<it> and Debian's
# Linux Qt as its host tools (-DQT_HOST_PATH=/usr).
set(CMAKE_SYSTEM_NAME Windows)
# try_compile projects read this file again and need the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_MINGW_TRIPLE QV_WINDOWS_PREFIX QV_QT_PREFIX)
if(NOT QV_MINGW_TRIPLE)
  set(QV_MINGW_TRIPLE x86_64-w64-mingw32)
endif()
if(QV_MINGW_TRIPLE MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
set(CMAKE_C_COMPILER ${QV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW_TRIPLE}-windres)
# Tests run under Wine (ctest puts the emulator before each test program).
find_program(QV_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QV_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE64})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${QV_MINGW_TRIPLE} ${QV_WINDOWS_PREFIX} ${QV_QT_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: the programs then need no DLL of the compiler or of zlib.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_LIBRARY /usr/${QV_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib, linked in")

if(QV_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${QV_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
