# Loading a typical texture block (read, unpack, parse) and writing it as a temporary pack.
qv_add_bench(block_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_bench.cpp
  LIBS qv_block)
target_include_directories(block_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
