# velmora_module(<name> <sources...>)
#
# The static library velmora_<name> of the sources listed (relative to the
# calling folder), which sees the source tree and the generated headers; the
# files of the folder's resources/ are embedded into it. Each module folder's
# CMakeLists.txt lists its sources and links what it needs, PRIVATE unless
# one of its headers includes the other's.
function(velmora_module name)
  add_library(velmora_${name} STATIC ${ARGN})
  target_include_directories(velmora_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
  if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/resources")
    velmora_embed_resources(velmora_${name} "${CMAKE_CURRENT_SOURCE_DIR}/resources")
  endif()
endfunction()

# velmora_platform_sources(<target> <stem...>)
#
# Of each platform pair <stem>_posix.cpp and <stem>_win.cpp, this platform's half.
function(velmora_platform_sources target)
  foreach(stem IN LISTS ARGN)
    if(WIN32)
      target_sources(${target} PRIVATE ${stem}_win.cpp)
    else()
      target_sources(${target} PRIVATE ${stem}_posix.cpp)
    endif()
  endforeach()
endfunction()
