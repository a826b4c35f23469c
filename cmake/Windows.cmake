# The installer built as a Windows console program (the windows preset).
# The layers above the platform are the same sources as on Linux; the
# platform takes its Windows implementation of each host service from the
# win32/ folders beside the POSIX ones, and the Windows console front end.
# The packer, the terminal front end and the tests of the Linux programs are
# not built here.
set(src ${PROJECT_SOURCE_DIR}/src)
set(platform ${src}/platform)

# One library from the listed sources (globs allowed), as qel_add_layer.
function(qel_add_windows_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;USES")
  file(GLOB sources CONFIGURE_DEPENDS ${layer_SOURCES})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${src})
  target_link_libraries(${name} PUBLIC ${layer_USES} PRIVATE qel_warnings)
  qel_apply_section_gc(${name})
endfunction()

# Host-independent: the console over the screen image, the keyboard, the
# command line rules, the run, the DOS name rules.
# The installer's checksum takes SHA-256 from the system (bcrypt.dll).
qel_add_windows_layer(qel_core SOURCES ${src}/core/*.cpp USES qel_settings bcrypt)
qel_add_windows_layer(qel_platform
  SOURCES ${platform}/console/*.cpp ${platform}/command/command_line.cpp ${platform}/run/*.cpp
          ${platform}/dos_files/dos_patterns.cpp
          ${platform}/dos_files/win32/*.cpp ${platform}/command/win32/*.cpp ${platform}/run/win32/*.cpp
  USES qel_core qel_settings)
qel_add_windows_layer(qel_frontend_windows_console SOURCES ${platform}/windows_console/*.cpp USES qel_platform)
qel_add_windows_layer(qel_files SOURCES ${src}/files/*.cpp USES qel_platform)
qel_add_windows_layer(qel_tui SOURCES ${src}/tui/*.cpp USES qel_platform)
qel_add_windows_layer(qel_payload SOURCES ${src}/payload/*.cpp USES qel_files qel_platform qel_core qel_settings)
qel_add_windows_layer(qel_driver SOURCES ${src}/driver/*.cpp USES qel_payload qel_tui qel_files qel_platform)

# upgr62.exe without its payload, a console program that needs no DLL.
qel_add_program(upgr62 ${src}/driver/main.cpp)
set_target_properties(upgr62 PROPERTIES OUTPUT_NAME upgr62)
target_link_libraries(upgr62 PRIVATE qel_driver qel_frontend_windows_console)
target_link_options(upgr62 PRIVATE -mconsole)
qel_shipped_program(upgr62)

# pkunzip.exe: the kit's ZIP code that the Linux extractor reads through
# (tools/zip_segments: the central directory, the local headers, the
# segments on several threads) and zlib (Debian's libz-mingw-w64-dev), no
# libarchive; the entry-name checks are the Linux extractor's.
find_library(QEL_MINGW_ZLIB NAMES libz.a REQUIRED)
find_path(QEL_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
set(tools ${PROJECT_SOURCE_DIR}/tools)
qel_add_windows_layer(qel_zip_segments SOURCES ${tools}/zip_segments/*.cpp)
target_include_directories(qel_zip_segments PUBLIC ${tools})
qel_add_windows_layer(qel_pkunzip SOURCES ${tools}/pkunzip/win32/*.cpp ${tools}/pkunzip/entry_name.cpp
                      USES qel_zip_segments qel_core ${QEL_MINGW_ZLIB})
target_include_directories(qel_pkunzip PUBLIC ${tools}/pkunzip ${QEL_MINGW_ZLIB_INCLUDE})
qel_add_program(pkunzip ${tools}/pkunzip/win32/main.cpp)
set_target_properties(pkunzip PROPERTIES OUTPUT_NAME pkunzip)
target_link_libraries(pkunzip PRIVATE qel_pkunzip)
target_link_options(pkunzip PRIVATE -mconsole)
qel_shipped_program(pkunzip)

if(QEL_WINE)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${CMAKE_BINARY_DIR}/wine-run.sh COPYONLY)
endif()
if(QEL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/win32 ${CMAKE_BINARY_DIR}/tests-win32)
endif()
qel_check_warnings_everywhere()
