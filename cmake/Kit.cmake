# The vendor kit as "cmake --install" lays it out (cmake/KitLayout.cmake) and
# as CPack packs it: a .tar.gz to unpack anywhere and a .deb.
# The packages strip what they ship. llvm-strip 14 cannot strip the static
# programs ("Link field value ... is not a symbol table") and leaves them
# whole, debugging information and all; binutils' strip can. The install
# rules take the strip of the directory that made each program, so the
# cache's own setting is replaced.
if(CMAKE_STRIP MATCHES "llvm-strip")
  find_program(QEL_BINUTILS_STRIP NAMES strip)
  if(QEL_BINUTILS_STRIP)
    set(CMAKE_STRIP ${QEL_BINUTILS_STRIP} CACHE FILEPATH "The strip of the kit's packages" FORCE)
  endif()
endif()
install(TARGETS upgr62-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS upgr62 pkunzip RUNTIME DESTINATION ${QEL_INSTALL_KITDIR})
include(${CMAKE_CURRENT_LIST_DIR}/WindowsKit.cmake)

set(QEL_KIT_MAINTAINER "QEL Systems Ltd. <support@qel-systems.example>" CACHE STRING
    "Maintainer named by the kit's .deb package")

# The manual pages and the package's changelog are installed compressed, as
# Debian has them (gzip -n: no name or time in the file, the same bytes on
# every build).
find_program(QEL_GZIP gzip REQUIRED)
set(kit_compressed)
function(qel_kit_compressed source)
  add_custom_command(OUTPUT ${source}.gz COMMAND ${QEL_GZIP} -9 -n -f -k ${source}
                     DEPENDS ${source} VERBATIM)
  set(kit_compressed ${kit_compressed} ${source}.gz PARENT_SCOPE)
endfunction()
foreach(page upgr62-pack.1 pkunzip.exe.1 upgr62.exe.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  qel_kit_compressed(${CMAKE_BINARY_DIR}/man/${page})
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/docs/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
qel_kit_compressed(${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_target(kit_compressed_docs ALL DEPENDS ${kit_compressed})
set(QEL_KIT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/qel-upgrade-kit)
install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${QEL_KIT_DOCDIR})
# The static programs are meant to be static (docs/debian/lintian-overrides says why).
install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME qel-upgrade-kit)

# The Ansible role that rolls an installer out with --unattended (docs/administrators.md).
set(QEL_KIT_ANSIBLEDIR ${CMAKE_INSTALL_DATAROOTDIR}/qel-upgrade/ansible)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/ansible/ DESTINATION ${QEL_KIT_ANSIBLEDIR})

# The layout for the script that checks an installed kit (tests/scripts/kit_install.sh).
file(WRITE ${CMAKE_BINARY_DIR}/kit_layout.sh
     "bindir='${CMAKE_INSTALL_BINDIR}'\nkitdir='${QEL_INSTALL_KITDIR}'\nmandir='${CMAKE_INSTALL_MANDIR}'\n"
     "docdir='${QEL_KIT_DOCDIR}'\nansibledir='${QEL_KIT_ANSIBLEDIR}'\nwindows_kit='${QEL_KIT_WINDOWS}'\n")

set(CPACK_PACKAGE_NAME qel-upgrade-kit)
set(CPACK_PACKAGE_VENDOR "QEL Systems Ltd.")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vendor kit that builds QEL V6.2plus upgrade installers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "upgr62-pack turns a plus edition, a directory tree of the files the upgrade\n"
       "installs, into the installer upgr62.exe that a QEL 6.2 user starts in the\n"
       "product's directory; it lists, verifies and dry-runs built installers. The\n"
       "kit carries the installer program and the ZIP extractor pkunzip.exe, both\n"
       "static executables.")
if(QEL_KIT_WINDOWS)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\nIt also carries both as Windows console programs, from which it builds\n"
         "installers that run on Windows.")
endif()
set(CPACK_PACKAGE_CONTACT "${QEL_KIT_MAINTAINER}")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The packer links libarchive from the system; the installer program and the
# extractor are static. dpkg-shlibdeps names the libraries' packages where it is there.
find_program(QEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13, libgpgme11, libstdc++6, libgcc-s1, libc6")
endif()
# The dry run's sandbox, whose overlays came with bubblewrap 0.11, and the
# tools behind signing: osslsigncode for Authenticode, gnupg for GPGME.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bubblewrap (>= 0.11), osslsigncode, gnupg")
include(CPack)
