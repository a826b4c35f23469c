# One library per layer: every .cpp in its folders (not below them), main.cpp
# left out. A new layer is one call:
#   qel_add_layer(qel_NAME FOLDERS dir... USES deps...)
# Its headers are included as "folder/name.h" from src/.
function(qel_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "FOLDERS;USES")
  set(sources)
  foreach(folder ${layer_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    message(FATAL_ERROR "${layer_FOLDERS} hold no .cpp file for the library ${name}.")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${layer_USES} PRIVATE qel_warnings)
  qel_apply_section_gc(${name})
endfunction()

# Every library of the layer graph (cmake/layers.txt) as qel_NAME, linked
# with the libraries it uses; what a library needs from outside the project
# is linked where it is found.
function(qel_add_layers graph)
  file(STRINGS ${graph} lines REGEX "^[a-z_]+:")
  foreach(line ${lines})
    if(NOT line MATCHES "^([a-z_]+):([^|]*)\\|(.*)$")
      message(FATAL_ERROR "${graph}: \"${line}\" is not \"library: folders | uses\".")
    endif()
    set(name ${CMAKE_MATCH_1})
    separate_arguments(folders UNIX_COMMAND "${CMAKE_MATCH_2}")
    separate_arguments(uses UNIX_COMMAND "${CMAKE_MATCH_3}")
    list(TRANSFORM folders PREPEND ${PROJECT_SOURCE_DIR}/)
    list(TRANSFORM uses PREPEND qel_)
    qel_add_layer(qel_${name} FOLDERS ${folders} USES ${uses})
  endforeach()
endfunction()

# A program of the project, from the given sources.
function(qel_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE qel_warnings)
  qel_apply_section_gc(${name})
endfunction()
