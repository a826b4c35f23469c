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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/dos_files/posix/confined_directory.h"
#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/posix/host_file.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// A dot name, so that no DOS pattern of the program matches it.
constexpr const char* kLockFileName = ".qel-upgrade.lock";

// What the keeper answers: the lock taken (and the lock file's device and
// inode follow), taken by another run, or not to be had here.
constexpr char kLocked = 'L';
constexpr char kHeldElsewhere = 'H';
constexpr char kNoLock = 'N';

struct LockedFile {
  dev_t device = 0;
  ino_t inode = 0;
};

// The keeper's whole work, between fork and _exit: system calls only, as
// after a fork of a program with threads nothing else is safe. Opens and
// locks the lock file of `directory`, tells the answer on `answer`, and
// holds the lock until `line` ends (the run closes it, or ends).
[[noreturn]] void KeepLock(int directory, int line, int answer) {
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(signal, &ignore, nullptr);
  }
  char reply[1 + sizeof(LockedFile)] = {kNoLock};
  for (int round = 0; round < 8; ++round) {
    const int fd = openat(directory, kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) break;
    // A lock file the superuser made in another user's directory is that user's.
    struct stat owner {};
    if (geteuid() == 0 && info.st_uid == 0 && fstat(directory, &owner) == 0 && owner.st_uid != 0) {
      if (fchown(fd, owner.st_uid, owner.st_gid) != 0) {
        // Kept by the superuser: the lock holds all the same.
      }
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
      reply[0] = errno == EAGAIN || errno == EACCES ? kHeldElsewhere : kNoLock;
      break;
    }
    // A run that ended meanwhile may have removed the file: the one of the name counts.
    struct stat named {};
    if (fstatat(directory, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino) {
      reply[0] = kLocked;
      const LockedFile locked{info.st_dev, info.st_ino};
      std::memcpy(reply + 1, &locked, sizeof locked);
      break;
    }
    close(fd);
  }
  while (write(answer, reply, sizeof reply) < 0 && errno == EINTR) {
  }
  if (reply[0] == kLocked) {
    char ignored = 0;
    for (;;) {
      const ssize_t got = read(line, &ignored, 1);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
  }
  _exit(0);
}

// Whether another run holds the lock file's lock. Where this run takes it,
// the keeper that holds it is noted in files. The lock is held by a process
// of its own because a FUSE file system lets go of a forwarded record lock
// whenever any descriptor of the file is closed, in any process: the copy of
// it that the extractor's process would have until its exec, say.
bool LockFileHeldElsewhere(HostFileState& files) {
  ConfinedDirectory here;
  if (TryOpenConfinedParent(kLockFileName, here) != 0) return false;
  int line[2];
  int answer[2];
  if (pipe2(line, O_CLOEXEC) != 0) return false;
  if (pipe2(answer, O_CLOEXEC) != 0) {
    close(line[0]);
    close(line[1]);
    return false;
  }
  const pid_t keeper = fork();
  if (keeper == 0) {
    close(line[1]);  // the run's end of the line: the keeper must see it close
    close(answer[0]);
    KeepLock(here.fd(), line[0], answer[1]);
  }
  close(line[0]);
  close(answer[1]);
  posix::UniqueFd lineToKeeper(line[1]);
  const posix::UniqueFd fromKeeper(answer[0]);
  if (keeper < 0) return false;
  char reply[1 + sizeof(LockedFile)] = {kNoLock};
  ssize_t got = 0;
  while ((got = read(fromKeeper.get(), reply, sizeof reply)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof reply) && reply[0] == kLocked) {
    LockedFile locked;
    std::memcpy(&locked, reply + 1, sizeof locked);
    files.lockKeeper = keeper;
    files.lockKeeperLine = std::move(lineToKeeper);
    files.lockFileDirectory = here.held;
    files.lockFileDevice = locked.device;
    files.lockFileInode = locked.inode;
    return false;
  }
  lineToKeeper.Reset();
  while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
  }
  return got > 0 && reply[0] == kHeldElsewhere;
}

}  // namespace

void HoldProductDirectory() {
  HostFileState& files = CurrentHostFileState();
  if (files.productDirectoryHeld) return;
  constexpr ErrorSite kSite = ErrorSite::kAnotherUpgradeRunning;
  constexpr const char* kRunning = "another upgrade is running in this directory";
  if (!IsLocalFileSystem(".") && LockFileHeldElsewhere(files)) RaiseError(kPathFileAccess, kSite, kRunning);
  posix::UniqueFd directory(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid() && flock(directory.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      files.ReleaseLockFile();
      RaiseError(kPathFileAccess, kSite, kRunning);
    }
    directory.Reset();
  }
  // A file system that refuses both locks (some NFS set-ups) lets the run go
  // on without one, as every run did before there was a lock.
  files.productLock = std::move(directory);
  files.productDirectoryHeld = true;
}

// The lock file goes while its lock still holds; then the keeper lets go.
void HostFileState::ReleaseLockFile() {
  if (lockKeeper <= 0) return;
  struct stat named {};
  if (fstatat(lockFileDirectory->get(), kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == lockFileDevice && named.st_ino == lockFileInode) {
    unlinkat(lockFileDirectory->get(), kLockFileName, 0);
  }
  lockKeeperLine.Reset();
  while (waitpid(lockKeeper, nullptr, 0) < 0 && errno == EINTR) {
  }
  lockKeeper = 0;
}

HostFileState::~HostFileState() { ReleaseLockFile(); }

}  // namespace qel
