# Fuzz targets of the picture and sound files modders bring: PNG, TGA and DDS
# pictures and WAV sounds, each reader on its own.
qv_add_fuzz(png_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_fuzz.cpp LIBS qv_picture)
qv_add_fuzz(tga_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tga_fuzz.cpp LIBS qv_picture)
qv_add_fuzz(dds_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dds_fuzz.cpp LIBS qv_picture)
qv_add_fuzz(wav_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wav_fuzz.cpp LIBS qv_sound)
# The BMP kinds beyond 24/32 bits (RLE expansion and header rewriting are ours),
# and the check of a sound before it is imported.
qv_add_fuzz(bmp_variant_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bmp_variant_fuzz.cpp LIBS qv_picture)
qv_add_fuzz(sound_check_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_check_fuzz.cpp LIBS qv_sound)
# Our own BC7 block decoder, alone and inside DDS files.
qv_add_fuzz(bc7_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bc7_fuzz.cpp LIBS qv_picture)
foreach(target png_fuzz tga_fuzz dds_fuzz wav_fuzz bmp_variant_fuzz sound_check_fuzz bc7_fuzz)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endforeach()
