// Writing below the target directory without ever leaving it: every level is
// opened relative to the one above it and never through a symbolic link, and
// a file is written under a temporary name beside its final place and put
// there only when it is complete, so a failed entry leaves nothing of its own
// behind and an existing file as it was.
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

// Opens (and makes where missing) the given levels below root. On failure the
// result is not valid and problem says what stood in the way.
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
// the umask): set-user-ID, set-group-ID and sticky bits are never given.
PendingFile CreatePendingFile(int directory, mode_t permissions, std::string& why);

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
