#include "platform/dos_files/posix/ownership.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/posix/atomic_file.h"
#include "core/posix/umask.h"
#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/posix/posix_names.h"
#include "platform/dos_files/posix/known_directories_state.h"

namespace qel {
namespace {

// Enough for any product's tree; past it, the owners are read again.
constexpr std::size_t kMostRememberedOwners = 4096;

// The directory that holds hostPath, as a path stat takes.
std::string DirectoryOf(const std::string& hostPath) {
  const std::string directory = posix::DirectoryPart(hostPath);
  return directory.empty() ? std::string(".") : directory;
}

// The owner a new entry at hostPath gets from its directory, if any: only
// the superuser hands files to others, and only into a directory of another
// user. A watched directory's owner is read once: while the watch
// generation stays, no directory on the way was removed or renamed, so the
// path still leads to that directory (a change of its owner meanwhile is
// not seen; the files then go to the owner it had).
bool DirectoryOwnerOf(const ConfinedDirectory& held, uid_t& user, gid_t& group) {
  if (EffectiveUser() != 0) return false;
  const std::string directory = DirectoryOf(held.hostPath);
  auto& owners = CurrentKnownDirectories().ownerByHostDirectory;
  const std::uint64_t generation = DirectoryWatchGeneration();
  if (const auto known = owners.find(directory); known != owners.end() && known->second.generation == generation) {
    user = known->second.user;
    group = known->second.group;
    return user != 0;
  }
  // The directory the entry is made in, whatever its path leads to by now.
  struct stat info {};
  if (fstat(held.fd(), &info) != 0) return false;
  user = info.st_uid;
  group = info.st_gid;
  if (WatchOfDirectory(directory) >= 0 && DirectoryWatchGeneration() == generation) {
    if (owners.size() >= kMostRememberedOwners) owners.clear();
    owners.insert_or_assign(directory, DirectoryOwner{user, group, generation});
  }
  return user != 0;
}

}  // namespace

void TakeOverWhatItReplaces(int fd, const ConfinedDirectory& directory, const std::string& entry,
                            mode_t newFileMode) {
  struct stat old {};
  if (fstatat(directory.fd(), entry.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
    fchmod(fd, posix::ModeUnderUmask(newFileMode));
    GiveNewEntryItsDirectorysOwner(fd, directory);
    return;
  }
  // The owner first: a change of owner may clear mode bits.
  if (old.st_uid != EffectiveUser() || old.st_gid != getegid()) {
    // A user who may not give the file away may still give it a group of theirs.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno == EPERM) fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // The permission bits only: set-user-ID and set-group-ID bits are not
  // carried to new bytes.
  fchmod(fd, old.st_mode & 0777);
}

void GiveNewEntryItsDirectorysOwner(int fd, const ConfinedDirectory& directory) {
  uid_t user = 0;
  gid_t group = 0;
  if (DirectoryOwnerOf(directory, user, group)) fchown(fd, user, group);
}

bool IsReadOnlyForThisUser(const std::string& hostPath, const struct stat& info) {
  if (IsReadOnlyMode(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) return false;
  // The superuser may write any file, and an owner one with the owner's write
  // bit: the host need not be asked.
  const uid_t user = EffectiveUser();
  if (user == 0 || (info.st_uid == user && (info.st_mode & S_IWUSR) != 0)) return false;
  return faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

}  // namespace qel
