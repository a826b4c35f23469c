# Where "cmake --install" puts the vendor kit: the packer in bin/, the two
# programs it builds installers from in QEL_INSTALL_KITDIR, a manual page for
# each of the three programs in man1/. The installed packer finds the other
# two relative to its own directory, so an installed kit can be moved whole
# (the .tar.gz) or installed under any prefix (the .deb).
set(QEL_INSTALL_KITDIR "lib/qel-upgrade" CACHE STRING
    "Where the installer program and the extractor are installed, below the prefix")
foreach(dir CMAKE_INSTALL_BINDIR QEL_INSTALL_KITDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix, so that the installed "
                        "packer finds its programs wherever the kit goes; it is \"${${dir}}\".")
  endif()
endforeach()
file(RELATIVE_PATH QEL_KIT_DIR_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${QEL_INSTALL_KITDIR})
