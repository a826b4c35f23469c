// What a POSIX host keeps of an open file, and what the file services keep
// for the run beside the file table.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/posix/atomic_file.h"
#include "core/posix/unique_fd.h"
#include "core/run_state.h"
#include "platform/dos_files/file_table.h"
#include "platform/dos_files/posix/confined_directory.h"

namespace qel {

struct HostFile {
  // An ordinary open file, or the temporary of a replacement.
  posix::UniqueFd file;
  // A replacement's directory, held from the open to the commit, and its
  // temporary in it (which goes first, while the directory is still held).
  std::optional<ConfinedDirectory> directory;
  std::optional<posix::AtomicFile> replacement;
  // Whether the open file is a regular one, found out once: what an open
  // descriptor refers to never changes.
  std::optional<bool> regularFile;

  int descriptor() const { return replacement ? replacement->fd() : file.get(); }
};

struct HostFileState {
  HostFileState() = default;
  ~HostFileState();  // the lock file goes while its lock still holds (product_lock.cpp)
  HostFileState(const HostFileState&) = delete;
  HostFileState& operator=(const HostFileState&) = delete;

  // Directories (device, inode) already cleared of the temporaries that
  // killed runs left: once a run is enough.
  std::set<std::pair<dev_t, ino_t>> tidiedDirectories;
  // The host directory (as DirectoryPart gives it) of the last replacement,
  // so that the files of one directory look it up once.
  std::string lastTidiedDirectory;
  // The lock on the product directory (product_lock.h), once the run has
  // taken it; productDirectoryHeld also where the file system has no locks.
  posix::UniqueFd productLock;      // the directory, under flock
  posix::UniqueFd productLockFile;  // its lock file, under an OFD lock
  posix::UniqueFd lockFileDirectory;  // the directory that holds the lock file
  bool productDirectoryHeld = false;
};

inline HostFileState& CurrentHostFileState() { return RunState<HostFileState>::Current(); }

}  // namespace qel
