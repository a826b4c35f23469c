#include "platform/dos_files/ownership.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/posix/atomic_file.h"
#include "core/posix/umask.h"
#include "platform/dos_files/dos_names.h"

namespace qel {
namespace {

// The directory that holds hostPath, as a path stat takes.
std::string DirectoryOf(const std::string& hostPath) {
  const std::string directory = posix::DirectoryPart(hostPath);
  return directory.empty() ? std::string(".") : directory;
}

// The owner a new entry at hostPath gets from its directory, if any: only
// the superuser hands files to others, and only into a directory of another user.
bool DirectoryOwner(const std::string& hostPath, struct stat& directory) {
  if (geteuid() != 0) return false;
  return stat(DirectoryOf(hostPath).c_str(), &directory) == 0 && directory.st_uid != 0;
}

}  // namespace

void TakeOverWhatItReplaces(int fd, const std::string& hostPath, mode_t newFileMode) {
  struct stat old {};
  if (lstat(hostPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    fchmod(fd, posix::ModeUnderUmask(newFileMode));
    GiveNewFileItsDirectorysOwner(fd, hostPath);
    return;
  }
  // The owner first: a change of owner may clear mode bits.
  if (old.st_uid != geteuid() || old.st_gid != getegid()) {
    // A user who may not give the file away may still give it a group of theirs.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno == EPERM) fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // The permission bits only: set-user-ID and set-group-ID bits are not
  // carried to new bytes.
  fchmod(fd, old.st_mode & 0777);
}

void GiveNewFileItsDirectorysOwner(int fd, const std::string& hostPath) {
  struct stat directory {};
  if (DirectoryOwner(hostPath, directory)) fchown(fd, directory.st_uid, directory.st_gid);
}

void GiveNewEntryItsDirectorysOwner(const std::string& hostPath) {
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat directory {};
  if (DirectoryOwner(path, directory)) {
    fchownat(AT_FDCWD, path.c_str(), directory.st_uid, directory.st_gid, AT_SYMLINK_NOFOLLOW);
  }
}

bool IsReadOnlyForThisUser(const std::string& hostPath, const struct stat& info) {
  if (IsReadOnlyMode(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) return false;
  // The superuser may write any file, and an owner one with the owner's write
  // bit: the host need not be asked.
  const uid_t user = geteuid();
  if (user == 0 || (info.st_uid == user && (info.st_mode & S_IWUSR) != 0)) return false;
  return faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

}  // namespace qel
