# The warnings every target of the project is compiled with, as an INTERFACE
# target that each of them links: warnings belong to the project's own code,
# not to whoever adds this tree to a bigger build.
#
# Whether a warning stops the build is CMake's CMAKE_COMPILE_WARNING_AS_ERROR:
# the presets of the test command set it; a plain "cmake -B build" leaves it
# off, so a newer or older compiler with other warnings still builds the kit,
# and "cmake --build ... --compile-no-warning-as-error" lifts it for a preset.
add_library(qel_warnings INTERFACE)
target_compile_options(qel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  # GCC 12 reports, from the inlined copies of libstdc++'s std::string code at
  # -O3, overlapping memcpy calls that cannot happen ("." + name, among
  # others); the check cannot tell them from real ones, so it is off there.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

# Fails the configure when a target that compiles code does not link
# qel_warnings: every new library or program gets the same warnings.
function(qel_check_warnings_everywhere)
  set(directories ${PROJECT_SOURCE_DIR})
  set(missing)
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        continue()
      endif()
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if(NOT "qel_warnings" IN_LIST libraries)
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    message(FATAL_ERROR "These targets do not link qel_warnings: ${missing}. Make them with "
                        "qel_add_layer or qel_add_program, or link qel_warnings PRIVATE.")
  endif()
endfunction()
