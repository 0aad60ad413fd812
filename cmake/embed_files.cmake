# Writes a C++ source holding the files the gateway serves (web/demo and
# web/sdk) as byte arrays, and the table that names them by their URL path:
# the executable carries the very page and client it was built with, and
# never reads them from disk.
#   cmake -DROOT=<web dir> -DFILES=<paths below ROOT, comma-separated>
#         -DOUTPUT=<file.cpp> -P embed_files.cmake
# Plain CMake, so the Windows cross build needs no other tool.
string(REPLACE "," ";" files "${FILES}")
list(SORT files)

string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_of_bytes)
set(arrays "")
set(table "")
set(index 0)
foreach(relative IN LISTS files)
  file(READ "${ROOT}/${relative}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Every byte as "0x..,", sixteen to a line; a zero after the last keeps an
  # empty file's array from being empty.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${line_of_bytes})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "// ${relative}\nconst unsigned char kFile${index}[] = {\n${bytes}0x00};\n\n")
  string(APPEND table "    {\"/${relative}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Made at build time by cmake/embed_files.cmake from web/: edit those files, not this one.
#include \"net/built_in_files.h\"

namespace {

${arrays}}  // namespace

const BuiltInFile kBuiltInFiles[] = {
${table}};
const std::size_t kBuiltInFileCount = ${index};
")

include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed("${OUTPUT}" "${content}")
