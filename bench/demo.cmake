# make-demo of the default folder, timed next to a plain copy of what it wrote.
if(TARGET qv_demo)
  qv_add_bench(demo_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_bench.cpp
    LIBS qv_demo)
  target_compile_definitions(demo_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(demo_bench brelcodec)
endif()
