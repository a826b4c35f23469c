#include "platform/dos_files/product_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/dos_files/posix/host_file.h"
#include "platform/errors/run_time_error.h"

namespace qel {

void HoldProductDirectory() {
  HostFileState& files = CurrentHostFileState();
  if (files.productDirectoryHeld) return;
  // flock on the directory itself: it leaves no file behind, holds for every
  // open description of the directory (other mounts of it, other PID
  // namespaces) and goes with the process, however the run ends. The
  // descriptor is closed in every program the run starts, so that the lock
  // is never left to the extractor.
  posix::UniqueFd directory(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid() && flock(directory.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      RaiseError(kPathFileAccess, ErrorSite::kAnotherUpgradeRunning, "another upgrade is running in this directory");
    }
    directory.Reset();
  }
  files.productLock = std::move(directory);
  files.productDirectoryHeld = true;
}

}  // namespace qel
