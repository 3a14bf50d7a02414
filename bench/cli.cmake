# quorvel-cli's whole-package jobs on the 20,000-block demo folder (info --json,
# export --sounds, export), each timed next to its anchor in the same run. A timed
# program: run bench/cli_jobs_bench (QV_BENCH_DIR chooses the disk).
if(TARGET quorvel-cli AND TARGET qv_demo)
  qv_add_bench(cli_jobs_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_jobs_bench.cpp
    LIBS qv_demo qv_platform)
  target_compile_definitions(cli_jobs_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(cli_jobs_bench quorvel-cli)
endif()

# The same export as PNG next to BMP, in the same run (goals: at most 2x the time,
# at most 60% of the bytes).
if(TARGET quorvel-cli AND TARGET qv_demo)
  qv_add_bench(export_formats_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_formats_bench.cpp
    LIBS qv_demo qv_platform)
  target_compile_definitions(export_formats_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(export_formats_bench quorvel-cli)
endif()
