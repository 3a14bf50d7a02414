# LW codec: decoding of any bytes, and encode-decode round trips whose streams are
# compared with the plainly written encoder of the tests. The library's
# sources are compiled into the target so that they carry coverage.
get_property(brelcodec_sources GLOBAL PROPERTY QV_BRELCODEC_SOURCES)
qv_add_fuzz(lwcodec_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/lwcodec_fuzz.cpp ${brelcodec_sources}
  ${PROJECT_SOURCE_DIR}/tests/lwcodec/lw_reference_encoder.cpp
  ${PROJECT_SOURCE_DIR}/tests/lwcodec/lw_reference_decoder.cpp)
target_include_directories(lwcodec_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/lwcodec)

# Writes the seed corpus: run `lwcodec_seeds fuzz/corpus/lwcodec_fuzz` after a
# change of the stream format or of the target's input layout.
add_executable(lwcodec_seeds ${CMAKE_CURRENT_LIST_DIR}/lwcodec_seeds.cpp ${brelcodec_sources})
target_include_directories(lwcodec_seeds PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(lwcodec_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_FUZZ_OUTPUT})
