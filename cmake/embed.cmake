# Embeds files into the program as byte arrays.
#
# velmora_embed_resources(<target> <dir>) turns every file in <dir> into a
# function velmora::resources::<name>() returning std::string_view, where
# <name> is the file name with each character that is not a letter or a digit
# replaced by "_" (resources/login_page.html -> login_page_html()). The
# declaration is written by hand where the resource is used.

set(VELMORA_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

function(velmora_embed_resources target dir)
  file(GLOB files CONFIGURE_DEPENDS "${dir}/*")
  foreach(f IN LISTS files)
    if(IS_DIRECTORY "${f}")
      continue()
    endif()
    get_filename_component(fname "${f}" NAME)
    string(MAKE_C_IDENTIFIER "${fname}" sym)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/resources/${target}_${sym}.cpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${f} -DOUTPUT=${out} -DSYMBOL=${sym} -P "${VELMORA_EMBED_SCRIPT}"
      DEPENDS "${f}" "${VELMORA_EMBED_SCRIPT}"
      COMMENT "Embedding ${fname}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endforeach()
endfunction()

# velmora_embed_tree(<target> <dir> <name>) embeds every file under <dir>,
# subfolders too, and defines in velmora::resources
#   std::optional<std::string_view> <name>(std::string_view path);
#   std::vector<std::string_view> <name>_paths();
# by path relative to <dir> ("features/00-status.js"), paths sorted. The
# declarations are written by hand where the files are used.
function(velmora_embed_tree target dir name)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  set(decls "")
  set(cases "")
  set(paths "")
  set(i 0)
  foreach(rel IN LISTS files)
    set(sym "${name}_file_${i}")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/resources/${target}_${sym}.cpp")
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${dir}/${rel} -DOUTPUT=${out} -DSYMBOL=${sym} -P "${VELMORA_EMBED_SCRIPT}"
      DEPENDS "${dir}/${rel}" "${VELMORA_EMBED_SCRIPT}"
      COMMENT "Embedding ${rel}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
    string(APPEND decls "std::string_view ${sym}();\n")
    string(APPEND cases "  if (path == \"${rel}\") return ${sym}();\n")
    string(APPEND paths "\"${rel}\", ")
    math(EXPR i "${i} + 1")
  endforeach()
  set(index "${CMAKE_CURRENT_BINARY_DIR}/resources/${target}_${name}.cpp")
  file(CONFIGURE OUTPUT "${index}" CONTENT "// Generated from the files of ${dir}; do not edit.
#include <optional>
#include <string_view>
#include <vector>
namespace velmora::resources {
${decls}std::optional<std::string_view> ${name}(std::string_view path) {
${cases}  return std::nullopt;
}
std::vector<std::string_view> ${name}_paths() { return {${paths}}; }
}
")
  target_sources(${target} PRIVATE "${index}")
endfunction()
