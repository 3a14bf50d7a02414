# Fuzz targets of the readers that take bytes from outside: the package index,
# block containers, block parsing, textures, import pictures, G1L sounds and their
# folder conversion, Ogg decoding and the settings file. Each links only the
# libraries of its reader; targets that meet "LWC" blocks compile the codec's
# sources in, so the codec carries coverage without the plugin.
get_property(brelcodec_sources GLOBAL PROPERTY QV_BRELCODEC_SOURCES)

qv_add_fuzz(package_index_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_index_fuzz.cpp LIBS qv_package)
qv_add_fuzz(unpack_block_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/unpack_block_fuzz.cpp ${brelcodec_sources}
  LIBS qv_package)
qv_add_fuzz(block_tree_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_tree_fuzz.cpp ${brelcodec_sources}
  LIBS qv_block qv_picture qv_sound)
qv_add_fuzz(texture_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_fuzz.cpp LIBS qv_picture)
qv_add_fuzz(bitmap_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap_fuzz.cpp LIBS qv_picture)
qv_add_fuzz(sound_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_fuzz.cpp LIBS qv_sound)
qv_add_fuzz(ogg_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ogg_fuzz.cpp LIBS qv_sound)
qv_add_fuzz(ini_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_fuzz.cpp LIBS qv_platform)
foreach(target unpack_block_fuzz block_tree_fuzz)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endforeach()

# Writes the seed corpora of the targets above from the tool's own writers: run
# `ninja -C build-fuzz reader_seeds && build-fuzz/fuzz/reader_seeds fuzz TOOL_FOLDER`
# after a change of a format or of a target's input layout, where TOOL_FOLDER is a
# normal build's tool folder (its Plugins/libbrelcodec.so packs the "LWC" blocks;
# the plugin cannot be linked with the fuzzer's sanitizer flags). Not part of
# qv_fuzz_all.
add_executable(reader_seeds ${CMAKE_CURRENT_LIST_DIR}/reader_seeds.cpp)
target_link_libraries(reader_seeds PRIVATE qv_demo qv_picture)
set_target_properties(reader_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QV_FUZZ_OUTPUT})

# A whole game folder through the browser controller.
qv_add_fuzz(browser_open_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_open_fuzz.cpp ${brelcodec_sources}
  LIBS qv_presenter)
target_include_directories(browser_open_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)

# The patch file reader (mods shared as .qvpatch files).
qv_add_fuzz(patch_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/patch_fuzz.cpp LIBS qv_patch)
