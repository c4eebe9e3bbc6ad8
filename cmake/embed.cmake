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
