# velmora_windows_resources(<target> DESCRIPTION <text>)
#
# Gives a Windows program its icon, its version information and the application manifest
# packaging/windows/program.manifest (UTF-8 as the ANSI code page). MSVC's linker writes a
# manifest of its own and merges the one listed among the sources into it; with MinGW the
# manifest is a resource (RT_MANIFEST, 24) of the program.
function(velmora_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "DESCRIPTION" "" ${ARGN})
  get_target_property(VELMORA_RC_NAME ${target} OUTPUT_NAME)
  if(NOT VELMORA_RC_NAME)
    set(VELMORA_RC_NAME "${target}")
  endif()
  set(VELMORA_RC_DESCRIPTION "${R_DESCRIPTION}")
  set(VELMORA_RC_ICON "${PROJECT_SOURCE_DIR}/packaging/velmora.ico")
  set(manifest "${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest")
  if(MSVC)
    set(VELMORA_RC_MANIFEST_LINE "")
    target_sources(${target} PRIVATE "${manifest}")
  else()
    set(VELMORA_RC_MANIFEST_LINE "1 24 \"${manifest}\"")
  endif()
  string(REPLACE "." "," VELMORA_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(rc "${PROJECT_BINARY_DIR}/generated/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
