# The block list of the 20,000-block demo folder: opened and scrolled end to end,
# timed next to the same table over a model that describes nothing, in one run.
if(TARGET qv_shell AND TARGET qv_demo)
  qv_add_bench(block_list_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_list_bench.cpp
    LIBS qv_shell qv_demo qv_platform)
  set_target_properties(block_list_bench PROPERTIES AUTOMOC ON)
  target_compile_definitions(block_list_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
endif()
