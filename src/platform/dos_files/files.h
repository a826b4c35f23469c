// DOS files by number, over the host's file system.
//
// Names are DOS names: `\` separates, code page 437 (host names are UTF-8),
// an existing file or directory whose name differs only in case is used when
// the exact name is missing, and NUL is the null device. Files created with
// the endings .EXE and .COM are executable; a file that replaces another
// keeps that one's permission bits and owner (ownership.h). Every failure is
// a RuntimeError with its DOS BASIC error number. The first change a run
// makes takes the lock of the product directory (product_lock.h).
//
// Only regular files are read and written: a pipe, socket or device (other
// than NUL) is error 75 at the open, which never waits. A file the program
// writes whole (a replacement) takes the place of a link at its name,
// symbolic or hard, and never writes through it. A directory on the way to
// a file that is a symbolic link is followed: the user may have linked a
// folder of the product elsewhere (another disk), and an installer keeps the
// user's layout, as package managers do.
//
// Reading and writing open files (file_io.h) and the directory services
// (directories.h) have headers of their own; this one includes them, so that
// a user of the file services includes one header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_files/directories.h"
#include "platform/dos_files/file_io.h"
#include "platform/dos_files/file_mode.h"

namespace qel {

int FreeFileNumber();  // the lowest free number from 1
void OpenFile(std::string_view name, FileMode mode, int number);
// Bytes still buffered are written at the close; a failure to store them is
// raised (61) after the file is closed. Closing a free number does nothing.
void CloseFile(int number);
// Never fails: it is the clean-up at the end of a run and after a failure,
// where nobody is left to tell. Close files that must be whole with CloseFile.
void CloseAllFiles();

// A file written whole or not at all: opened for binary output under a
// temporary name beside `name`, and put in its place only by
// CommitReplacement. An existing read-only `name` is error 75 at the open.
// CloseFile, CloseAllFiles and AbandonReplacement remove the temporary file.
void OpenReplacement(std::string_view name, int number);
// durable: the file's bytes are on the disk before it takes the name, and the
// new name is on the disk before the commit returns (fsync of the file, then
// of its directory).
void CommitReplacement(int number, bool durable = false);
void AbandonReplacement(int number);

// Every file written so far on the file system of the current directory
// reaches the disk (one syncfs): a failure is error 75.
void MakeWrittenFilesDurable();

// Whether anything stands at the name (a file, directory, pipe or device,
// readable or not); a symbolic link counts as what it leads to. Never fails.
bool NameExists(std::string_view name);

}  // namespace qel
