# quorvel-cli export of every picture frame of the 20,000-block demo folder, timed
# next to a cp of one file as large as everything the export wrote. A timed program:
# run bench/cli_export_bench (QV_BENCH_DIR chooses the disk).
if(TARGET quorvel-cli AND TARGET qv_demo)
  qv_add_bench(cli_export_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_export_bench.cpp
    LIBS qv_demo qv_platform)
  target_compile_definitions(cli_export_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(cli_export_bench quorvel-cli)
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
