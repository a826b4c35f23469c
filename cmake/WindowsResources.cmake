# What a Windows program of the kit carries as Windows expects it: a version
# resource (product, version, company, description) and an application
# manifest, compiled with MinGW-w64's windres, and a link that is the same on
# every build of one commit in any folder: no time stamp in the PE header and
# a CheckSum of zero (cmake/windows/clear-pe-checksum.sh says why). Included
# on both hosts: a Linux build hands the company on to the kit's Windows
# programs (cmake/WindowsKit.cmake).
set(QEL_COMPANY_NAME "QEL Systems Ltd." CACHE STRING
    "Company named by the version resource of the Windows programs")
if(NOT QEL_COMPANY_NAME MATCHES "^[ -~]+$" OR QEL_COMPANY_NAME MATCHES "\"")
  message(FATAL_ERROR "QEL_COMPANY_NAME must be printable ASCII without a double quote; "
                      "\"${QEL_COMPANY_NAME}\" is not.")
endif()

function(qel_windows_program target file_name description)
  enable_language(RC)
  set(product "QEL V6.2plus upgrade")
  set(company "${QEL_COMPANY_NAME}")
  set(version "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
  set(version_commas "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
  set(manifest "${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${manifest})
  target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/windows/clear-pe-checksum.sh $<TARGET_FILE:${target}>
                     VERBATIM)
endfunction()
