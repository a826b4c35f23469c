#include "core/posix/atomic_file.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "core/posix/temporary_mark.h"

namespace qel::posix {
namespace {

// A number for each temporary of this process, whichever thread makes it.
std::atomic<unsigned> temporaryCounter{0};

std::string TemporaryName(const TemporaryNaming& naming) {
  std::string name(naming.prefix);
  name += std::to_string(static_cast<long>(getpid()));
  name += '-';
  name += std::to_string(temporaryCounter.fetch_add(1, std::memory_order_relaxed) + 1);
  name += naming.suffix;
  return name;
}

// renameat2's RENAME_NOREPLACE where the file system knows it; otherwise a
// hard link, which refuses an existing name just the same.
int RenameWithoutReplacing(int directoryFd, const std::string& from, const std::string& to) {
  if (renameat2(directoryFd, from.c_str(), directoryFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (linkat(directoryFd, from.c_str(), directoryFd, to.c_str(), 0) != 0) return errno;
  unlinkat(directoryFd, from.c_str(), 0);
  return 0;
}

// An unnamed file is linked through its entry in /proc/self/fd, which any
// process may do with a file it made; without /proc mounted it cannot be.
bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether a name is of this naming: <prefix><digits>-<digits><suffix>.
bool HasTemporaryName(std::string_view name, const TemporaryNaming& naming) {
  if (!name.starts_with(naming.prefix) || !name.ends_with(naming.suffix)) return false;
  name.remove_prefix(naming.prefix.size());
  name.remove_suffix(naming.suffix.size());
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && AllDigits(name.substr(0, dash)) && AllDigits(name.substr(dash + 1));
}

// The entry's own name, without its directory.
std::string_view EntryName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Opens the directory level by level below directoryFd, never through a
// symbolic link: a folder the user linked in may hold anything of theirs.
UniqueFd OpenDirectoryWithoutLinks(int directoryFd, std::string_view directory) {
  UniqueFd current(openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (current.valid() && !directory.empty()) {
    const std::size_t slash = directory.find('/');
    const std::string level(directory.substr(0, slash));
    directory = slash == std::string_view::npos ? std::string_view() : directory.substr(slash + 1);
    if (level.empty()) continue;
    current = UniqueFd(openat(current.get(), level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : directoryFd_(other.directoryFd_),
      fd_(std::move(other.fd_)),
      temporaryPath_(std::exchange(other.temporaryPath_, {})),
      naming_(other.naming_),
      unnamed_(std::exchange(other.unnamed_, false)),
      marked_(std::exchange(other.marked_, false)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    directoryFd_ = other.directoryFd_;
    fd_ = std::move(other.fd_);
    temporaryPath_ = std::exchange(other.temporaryPath_, {});
    naming_ = other.naming_;
    unnamed_ = std::exchange(other.unnamed_, false);
    marked_ = std::exchange(other.marked_, false);
  }
  return *this;
}

int AtomicFile::Open(int directoryFd, std::string_view targetPath, const TemporaryNaming& naming,
                     mode_t mode) {
  Abandon();
  directoryFd_ = directoryFd;
  const std::string directory = DirectoryPart(targetPath);
  // A name left by a process of the same number long ago is passed over.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = directory + TemporaryName(naming);
    const int fd = openat(directoryFd, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_.Reset(fd);
      temporaryPath_ = std::move(path);
      marked_ = MarkTemporary(fd, EntryName(temporaryPath_));
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int AtomicFile::OpenForNewTarget(int directoryFd, std::string_view targetPath, const TemporaryNaming& naming,
                                 mode_t mode) {
  Abandon();
  if (CanLinkUnnamed()) {
    const std::string directory = DirectoryPart(targetPath);
    // Not O_EXCL: that would forbid the link that names it.
    const int fd = openat(directoryFd, directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
      directoryFd_ = directoryFd;
      fd_.Reset(fd);
      naming_ = naming;
      unnamed_ = true;
      return 0;
    }
    // A file system without unnamed files says so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return errno;
  }
  return Open(directoryFd, targetPath, naming, mode);
}

int AtomicFile::LinkUnnamed(const std::string& path) const {
  // Linking the descriptor itself spares the walk through /proc; hosts
  // that allow it only with a privilege refuse it with ENOENT or EPERM.
  if (linkat(fd_.get(), "", directoryFd_, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  return linkat(AT_FDCWD, self.c_str(), directoryFd_, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int AtomicFile::Commit(std::string_view targetPath, const CommitOptions& options) {
  if (!fd_.valid()) return EBADF;
  int error = 0;
  if (options.sync && fsync(fd_.get()) != 0) error = errno;
  if (unnamed_ && error == 0) {
    unnamed_ = false;
    const std::string target(targetPath);
    error = LinkUnnamed(target);
    if (error == 0) {
      // The target was not there, so taking the name away again on a
      // failing close leaves things as they were.
      if (const int closed = fd_.Close(); closed != 0) {
        unlinkat(directoryFd_, target.c_str(), 0);
        return closed;
      }
      return 0;
    }
    const EntryKind occupant = KindOfEntry(directoryFd_, target);
    if (error != EEXIST || occupant == EntryKind::kDirectory || occupant == EntryKind::kOther || !options.replace) {
      fd_.Reset();
      return occupant == EntryKind::kDirectory ? EISDIR : error;
    }
    // Something took the name meanwhile: the file gets a temporary name
    // beside it and replaces it as a named temporary does.
    error = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string path = DirectoryPart(target) + TemporaryName(naming_);
      // Marked before it has the name, so that it is never a temporary anybody may take away.
      marked_ = MarkTemporary(fd_.get(), EntryName(path));
      error = LinkUnnamed(path);
      if (error == 0) {
        temporaryPath_ = std::move(path);
        break;
      }
      if (error != EEXIST) break;
    }
    if (error != 0) {
      fd_.Reset();
      return error;
    }
  }
  // The lock stays with this second descriptor until the temporary has its
  // final name; the close of the first still reports what the disk refused.
  const UniqueFd keeper(marked_ ? fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0) : -1);
  if (const int closed = fd_.Close(); error == 0) error = closed;
  const std::string target(targetPath);
  if (error == 0) {
    switch (KindOfEntry(directoryFd_, target)) {
      case EntryKind::kDirectory: error = EISDIR; break;
      case EntryKind::kOther: error = EEXIST; break;
      default: break;
    }
  }
  if (error == 0) {
    if (options.replace) {
      if (renameat(directoryFd_, temporaryPath_.c_str(), directoryFd_, target.c_str()) != 0) error = errno;
    } else {
      error = RenameWithoutReplacing(directoryFd_, temporaryPath_, target);
    }
  }
  if (error != 0) {
    Abandon();
    return error;
  }
  temporaryPath_.clear();
  if (keeper.valid()) UnmarkTemporary(keeper.get());
  marked_ = false;
  return 0;
}

void AtomicFile::Abandon() noexcept {
  unnamed_ = false;  // an unnamed temporary goes with its descriptor
  marked_ = false;
  // Removed while its lock still holds it, so that the name removed is this file's.
  if (!temporaryPath_.empty()) unlinkat(directoryFd_, temporaryPath_.c_str(), 0);
  fd_.Reset();
  temporaryPath_.clear();
}

int RemoveStaleTemporaries(int directoryFd, std::string_view directory, const TemporaryNaming& naming) {
  UniqueFd fd = OpenDirectoryWithoutLinks(directoryFd, directory);
  if (!fd.valid()) return 0;
  DIR* listing = fdopendir(fd.get());
  if (listing == nullptr) return 0;
  const int listed = fd.Release();
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (HasTemporaryName(entry->d_name, naming) && RemoveIfLeftover(listed, entry->d_name)) ++removed;
  }
  closedir(listing);
  return removed;
}

EntryKind KindOfEntry(int directoryFd, std::string_view path) {
  struct stat info {};
  if (fstatat(directoryFd, std::string(path).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::kNothing;
  }
  if (S_ISREG(info.st_mode)) return EntryKind::kRegular;
  if (S_ISLNK(info.st_mode)) return EntryKind::kSymbolicLink;
  if (S_ISDIR(info.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

std::string DirectoryPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

int SyncDirectoryOf(int directoryFd, std::string_view path) {
  const std::string directory = DirectoryPart(path);
  UniqueFd fd(openat(directoryFd, directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  // Some file systems cannot sync a directory; there is nothing more to do then.
  if (fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

}  // namespace qel::posix
