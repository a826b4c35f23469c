#include "core/posix/temporary_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/posix/unique_fd.h"

namespace qel::posix {
namespace {

// In the user namespace, which the owner of a file may write without
// privileges. The value is the temporary's own name.
constexpr const char* kMarkAttribute = "user.qel.temporary";

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far the file grows
  return lock;
}

// A lock another open file description holds on the whole of fd's file.
// Unknown (a file system without these locks) counts as held.
bool LockIsHeld(int fd) {
  struct flock probe = WholeFile(F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;
  return probe.l_type != F_UNLCK;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool MarkTemporary(int fd, std::string_view name) {
  struct flock lock = WholeFile(F_WRLCK);
  // A file made a moment ago with O_EXCL has no other holder; a process that
  // merely looks (a backup, an indexer) lets go at once.
  int tries = 0;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || ++tries == 20) return false;
    const struct timespec pause = {0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  // The mark only after the lock: a file is never marked and unlocked while
  // its maker lives.
  return fsetxattr(fd, kMarkAttribute, name.data(), name.size(), 0) == 0;
}

void UnmarkTemporary(int fd) { fremovexattr(fd, kMarkAttribute); }

bool RemoveIfLeftover(int directoryFd, const char* name) {
  // Looked at before it is opened: opening a device can have effects of its own.
  struct stat entry {};
  if (fstatat(directoryFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode) ||
      entry.st_nlink != 1) {
    return false;
  }
  const UniqueFd file(openat(directoryFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat opened {};
  if (fstat(file.get(), &opened) != 0 || !SameFile(entry, opened) || !S_ISREG(opened.st_mode) ||
      opened.st_nlink != 1) {
    return false;
  }
  const std::size_t nameLength = std::strlen(name);
  std::string mark(nameLength + 1, '\0');  // one byte more: a longer mark is not this name
  const ssize_t got = fgetxattr(file.get(), kMarkAttribute, mark.data(), mark.size());
  if (got != static_cast<ssize_t>(nameLength) || mark.compare(0, nameLength, name) != 0) return false;
  if (LockIsHeld(file.get())) return false;
  // The name still leads to the file that was judged.
  struct stat again {};
  if (fstatat(directoryFd, name, &again, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(again, opened)) return false;
  return unlinkat(directoryFd, name, 0) == 0;
}

}  // namespace qel::posix
