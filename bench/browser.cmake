qv_add_bench(browser_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_bench.cpp
  LIBS qv_presenter)
