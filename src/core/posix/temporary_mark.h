// How a temporary file tells that it is one, and whether it is still in use.
//
// A name alone proves nothing: a user may keep a file of any name, and a
// process number in a name says nothing about a process in another PID
// namespace (a container sharing the directory). So a temporary is held with
// an open-file-description lock for as long as it has its temporary name, and
// carries a mark of its own, an extended attribute that holds the name it was
// made under. A leftover is a file that carries that mark, under that very
// name, that no lock holds, a regular file with one link.
//
// Where the file system has no extended attributes (vfat, tmpfs before Linux
// 6.6, many FUSE and NFS servers) or no locks, a temporary gets no mark, and a
// file without the mark is never taken for a leftover: it stays.
#pragma once

#include <string_view>

namespace qel::posix {

// Locks the open temporary (fd open for writing) and marks it as the
// temporary named `name` (the entry's own name, no directory). The lock goes
// with the last descriptor of this open file. False when the file system
// allows neither; the file is then an ordinary file to everybody else.
bool MarkTemporary(int fd, std::string_view name);

// Takes the mark off a file that is a temporary no more (it has its final
// name). Failures do not matter: a mark under another name proves nothing.
void UnmarkTemporary(int fd);

// Removes the entry `name` of the directory when it is a leftover temporary
// as described above; true when it was removed.
bool RemoveIfLeftover(int directoryFd, const char* name);

}  // namespace qel::posix
