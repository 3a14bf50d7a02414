qv_add_bench(rewrite_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rewrite_bench.cpp
  LIBS qv_package)
