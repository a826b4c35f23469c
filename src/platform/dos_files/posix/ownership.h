// Whom the files and directories the program writes belong to, and what they
// may be: a file that replaces another keeps what the old one had (its
// permission bits and, where the process may set them, its owner and group),
// so that a private file stays private and a program stays as executable as
// it was; a file or directory made new by the superuser in a directory of
// another user (a run with sudo in the user's product) belongs to that
// directory's owner and group, so that the user can still change their own
// product. Other new files get the creation mode less the umask, and their
// maker.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/dos_files/posix/confined_directory.h"

namespace qel {

// Before the open temporary fd takes the place of the entry of directory
// (named entry, no link followed): the permission bits, owner and group of
// the regular file there; where there is none, newFileMode less the umask
// and the owner a new file gets.
void TakeOverWhatItReplaces(int fd, const ConfinedDirectory& directory, const std::string& entry,
                            mode_t newFileMode);

// A new file or directory (open as fd) in directory gets the owner and group
// of that directory when the process is the superuser and the directory
// belongs to another user. Given through the new entry's own descriptor, so
// that nothing swapped in at its name meanwhile is given away.
void GiveNewEntryItsDirectorysOwner(int fd, const ConfinedDirectory& directory);

// The DOS read-only attribute of the regular file at hostPath (info its
// stat): no write bits at all (for the superuser too), or a file that this
// user may not write, by its owner and mode as the host judges with the
// effective ids. A file the user may not write is never replaced or deleted
// by way of the directory's permissions.
bool IsReadOnlyForThisUser(const std::string& hostPath, const struct stat& info);

}  // namespace qel
