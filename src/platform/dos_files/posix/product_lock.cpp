// One upgrade at a time in a product directory, on a POSIX host: an flock
// of the directory itself and, on a network or FUSE file system, an
// open-file-description lock (F_OFD_SETLK) on a lock file in it.
//
// On a local file system every mount of the directory (a bind mount, another
// mount or PID namespace) is of the one directory, and its flock holds for
// them all; it leaves no file behind. A FUSE file system (bindfs) or a
// network one (NFS) is another directory for each mount or machine, but
// passes record locks on to the file it serves where it supports them, so
// that two runs through two mounts of one directory, or on two machines,
// meet at the lock file. Where it does not, the run goes on as before.
// Both go with the process, however the run ends; the descriptors are closed
// in every program the run starts, so that no lock is ever left to the
// extractor. The run that holds the lock removes the lock file as it ends,
// while the lock still holds; a run that locks a file which then no longer
// has the name (removed by a run ending meanwhile) tries again with the file
// of the name. A run that was killed leaves the file, which the next one
// takes over.
#include "platform/dos_files/product_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_files/posix/confined_directory.h"
#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/posix/host_file.h"
#include "platform/dos_files/posix/ownership.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// A dot name, so that no DOS pattern of the program matches it.
constexpr const char* kLockFileName = ".qel-upgrade.lock";

// Whether the lock is taken by another run: the lock file's OFD lock, taken
// (into lockFile) when the file can be opened and the file system keeps such
// locks.
bool LockFileHeldElsewhere(posix::UniqueFd& lockFile, posix::UniqueFd& directory) {
  ConfinedDirectory here;
  if (TryOpenConfinedParent(kLockFileName, here) != 0) return false;
  for (int round = 0; round < 8; ++round) {
    lockFile = posix::UniqueFd(
        openat(here.fd.get(), kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat info {};
    if (!lockFile.valid() || fstat(lockFile.get(), &info) != 0 || !S_ISREG(info.st_mode)) break;
    // A lock file the superuser made in another user's directory is that user's.
    if (info.st_uid == EffectiveUser()) GiveNewEntryItsDirectorysOwner(lockFile.get(), here);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(lockFile.get(), F_OFD_SETLK, &whole) != 0) {
      const bool held = errno == EAGAIN || errno == EACCES;
      lockFile.Reset();  // no such locks here: the directory's flock stands alone
      return held;
    }
    struct stat named {};
    if (fstatat(here.fd.get(), kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino) {
      directory = std::move(here.fd);
      return false;
    }
  }
  lockFile.Reset();
  return false;
}

}  // namespace

void HoldProductDirectory() {
  HostFileState& files = CurrentHostFileState();
  if (files.productDirectoryHeld) return;
  constexpr ErrorSite kSite = ErrorSite::kAnotherUpgradeRunning;
  constexpr const char* kRunning = "another upgrade is running in this directory";
  posix::UniqueFd lockFile;
  posix::UniqueFd lockDirectory;
  if (!IsLocalFileSystem(".") && LockFileHeldElsewhere(lockFile, lockDirectory)) {
    RaiseError(kPathFileAccess, kSite, kRunning);
  }
  posix::UniqueFd directory(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid() && flock(directory.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) RaiseError(kPathFileAccess, kSite, kRunning);
    directory.Reset();
  }
  // A file system that refuses both locks (some NFS set-ups) lets the run go
  // on without one, as every run did before there was a lock.
  files.productLock = std::move(directory);
  files.productLockFile = std::move(lockFile);
  files.lockFileDirectory = std::move(lockDirectory);
  files.productDirectoryHeld = true;
}

HostFileState::~HostFileState() {
  if (!productLockFile.valid() || !lockFileDirectory.valid()) return;
  struct stat locked {};
  struct stat named {};
  if (fstat(productLockFile.get(), &locked) == 0 &&
      fstatat(lockFileDirectory.get(), kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
    unlinkat(lockFileDirectory.get(), kLockFileName, 0);
  }
}

}  // namespace qel
