# LW codec speed and ratio next to zlib on the same corpus.
qv_add_bench(lwcodec_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lwcodec_bench.cpp LIBS brelcodec ZLIB::ZLIB PkgConfig::DEFLATE)
