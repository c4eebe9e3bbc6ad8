# velmora_module(<name> DIR <dir> [DEPS <targets...>] [EXCLUDE <regex>])
#
# A static library velmora_<name> from every .cpp in <dir> (not recursive),
# with the files of <dir>/resources embedded. Sources whose file name matches
# EXCLUDE are left out (other platform-specific files are added by the caller).
function(velmora_module name)
  cmake_parse_arguments(M "" "DIR;EXCLUDE" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${M_DIR}/*.cpp")
  if(M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${M_EXCLUDE}")
  endif()
  # Of a platform pair (<name>_posix.cpp, <name>_win.cpp) only this platform's half.
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  add_library(velmora_${name} STATIC ${srcs})
  target_include_directories(velmora_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  target_link_libraries(velmora_${name} PUBLIC ${M_DEPS})
  if(IS_DIRECTORY "${M_DIR}/resources")
    velmora_embed_resources(velmora_${name} "${M_DIR}/resources")
  endif()
endfunction()
