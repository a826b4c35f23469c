# The libraries from outside the project, each found once and used by its
# imported target.
find_package(Threads REQUIRED)
# zlib: the CRC-32 of the records and the packer's deflating.
find_package(ZLIB REQUIRED)
# libarchive: both tools read and write ZIP archives with it.
find_package(LibArchive 3 REQUIRED)

# libutil: the pseudo-terminal of the packer's dry run.
find_library(QEL_LIBUTIL util)
if(NOT QEL_LIBUTIL)
  message(FATAL_ERROR "The packer needs libutil (forkpty), part of the C library's development files.")
endif()
add_library(Qel::util UNKNOWN IMPORTED)
set_target_properties(Qel::util PROPERTIES IMPORTED_LOCATION ${QEL_LIBUTIL})

# terminfo tells the terminal front end whether a terminal can place its
# cursor; a static installer takes the static library.
find_path(QEL_TERMINFO_INCLUDE term.h)
if(QEL_STATIC)
  find_library(QEL_TERMINFO_STATIC_LIBRARY NAMES libtinfo.a)
  set(terminfo_library ${QEL_TERMINFO_STATIC_LIBRARY})
else()
  find_library(QEL_TERMINFO_LIBRARY tinfo)
  set(terminfo_library ${QEL_TERMINFO_LIBRARY})
endif()
if(NOT QEL_TERMINFO_INCLUDE OR NOT terminfo_library)
  message(FATAL_ERROR "The terminal front end needs the terminfo library libtinfo and its header "
                      "term.h: install the Debian package libncurses-dev (scripts/install-deps.sh).")
endif()
add_library(Qel::terminfo UNKNOWN IMPORTED)
set_target_properties(Qel::terminfo PROPERTIES IMPORTED_LOCATION ${terminfo_library}
                                               INTERFACE_INCLUDE_DIRECTORIES ${QEL_TERMINFO_INCLUDE})

# nettle: SHA-256, for the installer's checksum and the packer's checksum
# files. Linked by name, so that a static installer takes the static library
# and the packer the shared one. libdeflate: the packer's verify inflates the
# step-up archive's segments with it, as the extractor does.
find_library(QEL_NETTLE nettle)
find_library(QEL_LIBDEFLATE NAMES libdeflate.so deflate)
if(NOT QEL_NETTLE OR NOT QEL_LIBDEFLATE)
  message(FATAL_ERROR "The installer and the packer need nettle and libdeflate: install the Debian "
                      "packages nettle-dev and libdeflate-dev (scripts/install-deps.sh).")
endif()
add_library(Qel::nettle INTERFACE IMPORTED)
set_target_properties(Qel::nettle PROPERTIES INTERFACE_LINK_LIBRARIES nettle)
add_library(Qel::deflate UNKNOWN IMPORTED)
set_target_properties(Qel::deflate PROPERTIES IMPORTED_LOCATION ${QEL_LIBDEFLATE})
