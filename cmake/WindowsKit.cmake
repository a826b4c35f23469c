# The kit's Windows programs: upgr62.exe and pkunzip.exe as Windows console
# programs (cmake/Windows.cmake), in the folder "windows" beside the Linux
# ones, where the packer takes them for "build --target windows": bin/windows
# in a build tree, QEL_INSTALL_KITDIR/windows in an installed kit.
#
# With QEL_KIT_WINDOWS (the release preset) this build makes them itself,
# with its own settings and shipping options, and installs them with the kit.
# Otherwise bin/windows is the bin folder of the windows preset's build.
option(QEL_KIT_WINDOWS "Build the Windows programs with MinGW-w64 and install them with the kit" OFF)
set(QEL_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-windows CACHE PATH
    "The windows preset's build, whose programs a packer of this build tree takes for --target windows")

if(QEL_KIT_WINDOWS)
  find_program(QEL_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  if(NOT QEL_MINGW_CXX)
    message(FATAL_ERROR "QEL_KIT_WINDOWS builds the kit's Windows programs with MinGW-w64, and "
                        "x86_64-w64-mingw32-g++-posix is missing: run scripts/install-deps.sh (the "
                        "Debian packages g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev), or "
                        "configure with -DQEL_KIT_WINDOWS=OFF for a kit without them.")
  endif()
  include(ExternalProject)
  set(windows_dir ${CMAKE_BINARY_DIR}/windows-kit)
  # The settings go to the Windows build as given, quotes, semicolons and
  # all, through a cache file that changes only when they do. Neither
  # link-time optimisation (MinGW-w64's GCC 12 stops with an internal error
  # there) nor the removal of unused sections: PE has no section flag that
  # keeps the identity mark and the release block, which nothing refers to.
  set(cache "")
  foreach(name ${QEL_SETTINGS} QEL_COMPANY_NAME CMAKE_BUILD_TYPE QEL_STRIP QEL_LINK_MAPS QEL_STATIC
               CMAKE_COMPILE_WARNING_AS_ERROR)
    string(APPEND cache "set(${name} [====[${${name}}]====] CACHE STRING \"\" FORCE)\n")
  endforeach()
  foreach(name QEL_BUILD_TESTS CMAKE_INTERPROCEDURAL_OPTIMIZATION QEL_GC_SECTIONS)
    string(APPEND cache "set(${name} OFF CACHE BOOL \"\" FORCE)\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/windows-kit-settings.cmake.new "${cache}")
  configure_file(${CMAKE_BINARY_DIR}/windows-kit-settings.cmake.new
                 ${CMAKE_BINARY_DIR}/windows-kit-settings.cmake COPYONLY)
  ExternalProject_Add(windows_kit
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_dir}
    CMAKE_ARGS -C ${CMAKE_BINARY_DIR}/windows-kit-settings.cmake
               -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${windows_dir} --target upgr62 pkunzip
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${windows_dir}/bin/upgr62.exe ${windows_dir}/bin/pkunzip.exe
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
  ExternalProject_Add_StepDependencies(windows_kit configure ${CMAKE_BINARY_DIR}/windows-kit-settings.cmake)
  set(windows_programs ${windows_dir}/bin)
  # Not executables here: the packer copies them into installers, and
  # Windows runs them.
  install(FILES ${windows_programs}/upgr62.exe ${windows_programs}/pkunzip.exe
          DESTINATION ${QEL_INSTALL_KITDIR}/windows)
else()
  set(windows_programs ${QEL_WINDOWS_BUILD_DIR}/bin)
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(CREATE_LINK ${windows_programs} ${CMAKE_BINARY_DIR}/bin/windows SYMBOLIC)
