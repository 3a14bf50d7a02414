# quorvel-cli import of 100 edited pictures with its closing save, on the
# 20,000-block demo next to the 1,000-block demo and next to converting the same
# pictures with Plugins/texconv one after another. A timed program: run
# bench/cli_import_bench (QV_BENCH_DIR chooses the disk; taskset limits the cores).
if(TARGET quorvel-cli AND TARGET qv_demo)
  qv_add_bench(cli_import_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_import_bench.cpp
    LIBS qv_demo qv_platform)
  target_compile_definitions(cli_import_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(cli_import_bench quorvel-cli texconv)
endif()
