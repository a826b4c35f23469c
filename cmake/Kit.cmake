# The vendor kit as "cmake --install" lays it out (cmake/KitLayout.cmake) and
# as CPack packs it: a .tar.gz to unpack anywhere and a .deb.
install(TARGETS upgr62-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS upgr62 pkunzip RUNTIME DESTINATION ${QEL_INSTALL_KITDIR})

foreach(page upgr62-pack.1 pkunzip.exe.1 upgr62.exe.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The layout for the script that checks an installed kit (tests/scripts/kit_install.sh).
file(WRITE ${CMAKE_BINARY_DIR}/kit_layout.sh
     "bindir='${CMAKE_INSTALL_BINDIR}'\nkitdir='${QEL_INSTALL_KITDIR}'\nmandir='${CMAKE_INSTALL_MANDIR}'\n")

set(QEL_KIT_MAINTAINER "QEL Systems Ltd. <support@qel-systems.example>" CACHE STRING
    "Maintainer named by the kit's .deb package")

set(CPACK_PACKAGE_NAME qel-upgrade-kit)
set(CPACK_PACKAGE_VENDOR "QEL Systems Ltd.")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Vendor kit of the QEL V6.2plus upgrade: upgr62-pack, the installer program and pkunzip.exe")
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
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13, libstdc++6, libgcc-s1, libc6")
endif()
include(CPack)
