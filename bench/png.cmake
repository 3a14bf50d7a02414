# libspng next to libpng on the demo's artwork: which PNG library the tool uses.
pkg_check_modules(QV_BENCH_PNGLIBS IMPORTED_TARGET spng libpng libdeflate)
if(QV_BENCH_PNGLIBS_FOUND AND TARGET qv_demo)
  qv_add_bench(png_library_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_library_bench.cpp
    LIBS qv_demo PkgConfig::QV_BENCH_PNGLIBS)
endif()
