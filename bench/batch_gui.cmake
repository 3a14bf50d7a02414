# The windowed program's batch export of every picture frame of the 20,000-block
# demo folder, timed next to quorvel-cli export of the same range in the same run.
# A timed program: run bench/batch_gui_bench (QV_BENCH_DIR chooses the disk).
if(TARGET qv_shell AND TARGET quorvel-cli AND TARGET qv_demo)
  qv_add_bench(batch_gui_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/batch_gui_bench.cpp
    LIBS qv_shell qv_demo qv_platform)
  set_target_properties(batch_gui_bench PROPERTIES AUTOMOC ON)
  target_compile_definitions(batch_gui_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(batch_gui_bench quorvel-cli)
endif()
