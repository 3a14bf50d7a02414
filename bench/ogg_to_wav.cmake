# quorvel-cli ogg-to-wav of a 5-minute stereo stream, timed next to oggdec
# (vorbis-tools, installed by hand for this: apt-get install vorbis-tools). A timed
# program: run bench/ogg_to_wav_bench (QV_BENCH_DIR chooses the disk).
if(TARGET quorvel-cli)
  qv_add_bench(ogg_to_wav_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ogg_to_wav_bench.cpp
    LIBS qv_platform qv_vorbis_writer)
  target_compile_definitions(ogg_to_wav_bench PRIVATE QV_BUILT_TOOL_FOLDER="${QV_TOOL_FOLDER}")
  add_dependencies(ogg_to_wav_bench quorvel-cli)
endif()
