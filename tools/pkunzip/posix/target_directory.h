// Writing below the target directory without ever leaving it: every level is
// opened relative to the one above it and never through a symbolic link (in
// one call where the kernel has openat2), and a file is written under a
// temporary name beside its final place, made and named through the
// descriptor of its directory, and put there only when it is complete, so a
// failed entry leaves nothing of its own behind and an existing file as it
// was. A level renamed or swapped for a link during the run redirects
// nothing: a descriptor stays with the directory it was opened on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <sys/types.h>

#include "pkunzip/advice.h"
#include "core/posix/atomic_file.h"
#include "core/posix/unique_fd.h"

namespace qel::pkunzip {

using posix::UniqueFd;

// The owner the new entries of a directory get: the directory's own where the
// extractor runs as the superuser in a directory of another user, so that
// such a run leaves that user's files behind, as the installer does; none
// otherwise (the new entries are then the running user's).
struct NewOwner {
  bool give = false;
  uid_t user = 0;
  gid_t group = 0;
};
NewOwner NewOwnerIn(int directory);

// Opens (and makes where missing) the given levels below root. On failure the
// result is not valid and problem says what stood in the way. A level it
// makes gets the owner of the level above it.
UniqueFd OpenDirectoryLevels(int root, std::span<const std::string> levels, Problem& problem);

// What is at name inside directory, without following a symbolic link.
enum class Occupant { kNothing, kDirectory, kOther };
Occupant FindOccupant(int directory, const std::string& name);

// A file being written under a temporary name inside its final directory.
struct PendingFile {
  int directory = -1;  // not owned
  posix::AtomicFile file;
};

// The temporary is unnamed where the file system allows it (so that a
// killed run leaves nothing), and made with the file's permission bits (less
// the umask): set-user-ID, set-group-ID and sticky bits are never given. It
// gets its owner through its own descriptor before it has a name.
PendingFile CreatePendingFile(int directory, mode_t permissions, const NewOwner& owner, std::string& why);

// Clears a directory of the temporaries that an extractor killed earlier left
// there (only those whose process is gone); once per directory and run.
void RemoveTemporariesOfGoneRuns(int directory);

// Writes bytes at offset; false with why set when the disk refuses them.
bool WritePending(PendingFile& file, std::span<const std::uint8_t> bytes, std::int64_t offset,
                  std::string& why);

// Gives the file its time, then its final name. Without replace an existing
// file of that name is kept and the call fails.
bool CommitPending(PendingFile& file, const std::string& finalName, const struct timespec* modified, bool replace,
                   std::string& why);

}  // namespace qel::pkunzip
