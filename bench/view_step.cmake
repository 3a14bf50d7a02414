# Stepping through the demo's blocks in the windowed program with the structure
# panel and its thumbnails shown, next to the same steps with the panel hidden.
# A timed program: run bench/view_step_bench (QV_BENCH_DIR chooses the disk).
if(TARGET qv_shell AND TARGET qv_demo)
  qv_add_bench(view_step_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_step_bench.cpp
    LIBS qv_shell qv_demo qv_platform)
  target_compile_definitions(view_step_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
endif()
