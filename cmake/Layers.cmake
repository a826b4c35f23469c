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

# A program of the project, from the given sources.
function(qel_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE qel_warnings)
  qel_apply_section_gc(${name})
endfunction()
