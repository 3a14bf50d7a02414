# Writes OUTPUT, a C++ source defining `const char NAME[]` with the bytes of INPUT
# (a text file) as one raw string literal.
#   cmake -DINPUT=en.po -DOUTPUT=en_catalogue.cpp -DNAME=kEnglishCatalogueText -P embed_text.cmake
file(READ "${INPUT}" content)
string(FIND "${content}" ")qvtext\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string's end marker )qvtext\"")
endif()
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Made from ${name} at build time; edit that file, not this one.
namespace qv {
extern const char ${NAME}[];
const char ${NAME}[] = R\"qvtext(${content})qvtext\";
}  // namespace qv
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
