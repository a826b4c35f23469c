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

namespace qel {

// Before the open temporary fd takes the place of hostPath: the permission
// bits, owner and group of the regular file there (no link followed); where
// there is none, newFileMode less the umask and the owner a new file gets.
void TakeOverWhatItReplaces(int fd, const std::string& hostPath, mode_t newFileMode);

// A new file (open as fd) at hostPath gets the owner and group of its
// directory when the process is the superuser and that directory belongs to
// another user.
void GiveNewFileItsDirectorysOwner(int fd, const std::string& hostPath);
// The same for a new directory (or file) at hostPath, named rather than open.
void GiveNewEntryItsDirectorysOwner(const std::string& hostPath);

// The DOS read-only attribute of the regular file at hostPath (info its
// stat): no write bits at all (for the superuser too), or a file that this
// user may not write, by its owner and mode as the host judges with the
// effective ids. A file the user may not write is never replaced or deleted
// by way of the directory's permissions.
bool IsReadOnlyForThisUser(const std::string& hostPath, const struct stat& info);

}  // namespace qel
