# Windows console programs (x86-64), built on Linux with MinGW-w64: the
# compiler of the "posix" threads model, whose libstdc++ has std::thread and
# std::mutex; linked statically (QEL_STATIC), so a built program needs no DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(qel_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${qel_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qel_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${qel_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${qel_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built for Windows are started through Wine where CMake or CTest
# runs them on Linux, in a Wine configuration of the build's own
# (cmake/wine-run.sh, copied into the build directory).
find_program(QEL_WINE wine)
if(QEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
