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
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Text files.
std::string ReadLine(int number);  // up to CR LF, CR or LF; 1Ah ends the file; at the end: 62
bool AtEndOfFile(int number);      // at the end or at 1Ah
void WriteText(int number, std::string_view text);
void WriteLineEnd(int number);  // CR LF

// Binary files. Positions count from 0. A read past the end zero-fills the
// rest and is no failure; the position still advances by the whole count.
void ReadBytes(int number, std::span<std::uint8_t> into);
void WriteBytes(int number, std::span<const std::uint8_t> bytes);  // short write: 61
void SetPosition(int number, std::int64_t position);               // negative: 63
std::int64_t FilePosition(int number);
std::int64_t FileLength(int number);

// Copies count bytes from the position of one open binary file to the
// position of another in the host's fastest way: between the page caches
// where the host allows it and the offsets lie alike within a page, else
// through one chunk of memory. Returns the bytes copied (fewer when the source
// ends early, 0 when the host cannot copy between the two files); both
// positions advance by that much.
std::int64_t CopyBetweenFiles(int from, int to, std::int64_t count);

// With host copies switched off CopyBetweenFiles copies nothing and returns 0,
// so that callers take their own buffered path (benchmarks compare the two).
// A setting of the current machine.
void SetHostCopyEnabled(bool enabled);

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

void DeleteFiles(std::string_view pattern);  // wildcards * and ?; no match: 53
void MakeDirectory(std::string_view name);   // exists: 75; parent missing: 76
// True when name is an existing directory; never fails.
bool DirectoryExists(std::string_view name);

// Every file written so far on the file system of the current directory
// reaches the disk (one syncfs): a failure is error 75.
void MakeWrittenFilesDurable();

// Whether anything stands at the name (a file, directory, pipe or device,
// readable or not); a symbolic link counts as what it leads to. Never fails.
bool NameExists(std::string_view name);

// The host path a DOS name stands for (case matched where an entry exists).
std::string HostPath(std::string_view name);

}  // namespace qel
