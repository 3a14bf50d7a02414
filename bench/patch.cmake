# A patch of 100 changed blocks of the 20,000-block demo: created and applied,
# timed next to the Save of the same edits.
if(TARGET qv_demo AND TARGET qv_patch)
  qv_add_bench(patch_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/patch_bench.cpp
    LIBS qv_patch qv_demo qv_package)
  target_compile_definitions(patch_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(patch_bench brelcodec)
endif()
