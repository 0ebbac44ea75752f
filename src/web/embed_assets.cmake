# Writes OUTPUT, a C++ file holding every file of ASSETS (paths joined by "|") as a
# byte array, and embedded_web_files() listing them by file name. Run with
# cmake -P at build time.
# Byte arrays (not string literals) keep any content and any size portable.
string(REPLACE "|" ";" ASSETS "${ASSETS}")
set(_body "")
set(_table "")
set(_index 0)
foreach(_file IN LISTS ASSETS)
  get_filename_component(_name "${_file}" NAME)
  file(READ "${_file}" _hex HEX)
  string(LENGTH "${_hex}" _hex_len)
  math(EXPR _size "${_hex_len} / 2")
  if(_size EQUAL 0)
    set(_bytes "0x00")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    # Lines of 24 bytes keep every compiler's line limits far away.
    string(REPEAT "0x[0-9a-f][0-9a-f]," 24 _line)
    string(REGEX REPLACE "(${_line})" "\\1\n" _bytes "${_bytes}")
  endif()
  string(APPEND _body "const unsigned char file_${_index}[] = {\n${_bytes}\n};\n")
  string(APPEND _table "    {\"${_name}\", std::string_view(reinterpret_cast<const char*>(file_${_index}), ${_size})},\n")
  math(EXPR _index "${_index} + 1")
endforeach()

set(_content "// Generated from src/web/assets by embed_assets.cmake. Do not edit.
#include \"web/web_assets.hpp\"

namespace kvx {
namespace {
${_body}
const EmbeddedFile FILES[] = {
${_table}};
}  // namespace

std::span<const EmbeddedFile> embedded_web_files() {
  return FILES;
}

}  // namespace kvx
")
# Rewrite only on change, so an unchanged page causes no recompilation.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
  if(_old STREQUAL _content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${_content}")
