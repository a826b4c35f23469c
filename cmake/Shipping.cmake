# How the programs that leave the vendor's machine are linked: the installer
# upgr62 and the extractor pkunzip.exe run on the user's machine, so they are
# static executables (any x86-64 Linux, no library to install); the release
# preset also makes them small.

# The sanitizer run-times cannot be linked statically, so a sanitizer build
# links dynamically unless told otherwise (and then it stops here).
if(QEL_SANITIZE)
  set(static_default OFF)
else()
  set(static_default ON)
endif()
option(QEL_STATIC "Link the installer and the extractor statically" ${static_default})
if(QEL_SANITIZE AND QEL_STATIC)
  message(FATAL_ERROR "QEL_SANITIZE needs QEL_STATIC=OFF: the sanitizer run-times cannot be "
                      "linked statically. Configure with -DQEL_STATIC=OFF.")
endif()
option(QEL_GC_SECTIONS "Give every function and datum a section of its own and drop those no program uses" OFF)
option(QEL_STRIP "Strip symbols and debugging information from the linked programs" OFF)
option(QEL_LINK_MAPS "Write a link map (bin/NAME.map) beside each shipped program" OFF)

if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT ipo_supported OUTPUT ipo_output LANGUAGES CXX)
  if(NOT ipo_supported)
    message(FATAL_ERROR "CMAKE_INTERPROCEDURAL_OPTIMIZATION is on, but this compiler cannot "
                        "optimise at link time: ${ipo_output}. Configure with "
                        "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF.")
  endif()
endif()

function(qel_apply_section_gc target)
  if(QEL_GC_SECTIONS)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE LINKER:--gc-sections)
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if(QEL_STRIP AND type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()

# A program that runs on the user's machine.
function(qel_shipped_program target)
  if(QEL_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
  if(QEL_LINK_MAPS)
    target_link_options(${target} PRIVATE LINKER:-Map=$<TARGET_FILE_DIR:${target}>/${target}.map)
  endif()
endfunction()
