# What the Windows build (the windows preset) adds to the libraries and
# programs of both hosts: the script that runs Windows programs under Wine,
# and the tests of the Windows programs.
if(QEL_WINE)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine-run.sh COPYONLY)
endif()
if(QEL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/win32 ${CMAKE_BINARY_DIR}/tests-win32)
endif()
qel_check_warnings_everywhere()
