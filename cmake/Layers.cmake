# One library per folder of sources: every .cpp in the folder (not below it),
# main.cpp left out. A new folder is one line: qel_add_layer(qel_NAME DIR deps...).
# Its headers are included as "folder/name.h" from src/.
function(qel_add_layer name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    message(FATAL_ERROR "${dir} holds no .cpp file for the library ${name}.")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE qel_warnings)
  qel_apply_section_gc(${name})
endfunction()

# A program of the project, from the given sources.
function(qel_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE qel_warnings)
  qel_apply_section_gc(${name})
endfunction()
