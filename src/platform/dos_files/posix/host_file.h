// What a POSIX host keeps of an open file, and what the file services keep
// for the run beside the file table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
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
  ~HostFileState();  // lets go of the lock file (ReleaseLockFile)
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
  posix::UniqueFd productLock;  // the directory, under flock
  // On a network or FUSE file system: the process that holds the OFD lock
  // of the directory's lock file, the pipe whose end lets it go, and the
  // lock file, removed by ReleaseLockFile while the lock still holds.
  pid_t lockKeeper = 0;
  posix::UniqueFd lockKeeperLine;
  std::shared_ptr<const posix::UniqueFd> lockFileDirectory;
  dev_t lockFileDevice = 0;
  ino_t lockFileInode = 0;
  bool productDirectoryHeld = false;

  void ReleaseLockFile();
};

inline HostFileState& CurrentHostFileState() { return RunState<HostFileState>::Current(); }

}  // namespace qel
