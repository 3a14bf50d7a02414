qv_add_bench(zp1_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zp1_bench.cpp
  LIBS qv_package ZLIB::ZLIB PkgConfig::DEFLATE)
