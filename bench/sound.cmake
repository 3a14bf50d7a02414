# Decoding a long stream to the WAV image; the stream is made at start-up with libvorbisenc.
if(NOT TARGET qv_vorbis_writer)
  pkg_check_modules(QV_VORBIS_TEST REQUIRED IMPORTED_TARGET vorbisenc vorbisfile vorbis ogg)
  add_library(qv_vorbis_writer STATIC ${PROJECT_SOURCE_DIR}/tests/sound/vorbis_writer.cpp)
  target_include_directories(qv_vorbis_writer PUBLIC ${PROJECT_SOURCE_DIR}/tests/sound)
  target_link_libraries(qv_vorbis_writer PUBLIC PkgConfig::QV_VORBIS_TEST)
endif()
qv_add_bench(qv_sound_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp
  LIBS qv_sound qv_vorbis_writer)
