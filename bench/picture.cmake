# Decoding against libsquish and the whole import against ImageMagick (when installed).
qv_add_bench(picture_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp
  LIBS qv_picture qv_texconv_core ${SQUISH_LIBRARY})
target_include_directories(picture_bench PRIVATE ${SQUISH_INCLUDE_DIR})
target_compile_definitions(picture_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
add_dependencies(picture_bench texconv)
