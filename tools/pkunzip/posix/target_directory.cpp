#include "pkunzip/posix/target_directory.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/posix/umask.h"
#include "core/posix/write_all.h"

namespace qel::pkunzip {
namespace {

constexpr posix::TemporaryNaming kNaming{".pkunzip-", ".tmp"};

std::string SystemReason(int error) { return std::strerror(error); }
std::string SystemReason() { return SystemReason(errno); }

}  // namespace

Occupant FindOccupant(int directory, const std::string& name) {
  switch (posix::KindOfEntry(directory, name)) {
    case posix::EntryKind::kNothing: return Occupant::kNothing;
    case posix::EntryKind::kDirectory: return Occupant::kDirectory;
    default: return Occupant::kOther;
  }
}

NewOwner NewOwnerIn(int directory) {
  static const uid_t self = geteuid();
  struct stat info {};
  if (self != 0 || fstat(directory, &info) != 0 || info.st_uid == 0) return {};
  return NewOwner{true, info.st_uid, info.st_gid};
}

namespace {

// The levels in one call: openat2 resolves them below root and refuses any
// symbolic link on the way, or the way out of root. None where the kernel
// lacks the call (before Linux 5.6) or a filter forbids it, where a level
// is missing or not a plain directory: the levels are then walked one by one.
UniqueFd OpenLevelsAtOnce(int root, std::span<const std::string> levels) {
  static std::atomic<bool> lacking{false};
  if (levels.empty() || lacking.load(std::memory_order_relaxed)) return {};
  std::string path;
  for (const std::string& level : levels) path += (path.empty() ? "" : "/") + level;
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) lacking.store(true, std::memory_order_relaxed);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

// Makes the level inside parent; true when it is there afterwards. A
// directory this call made (still the superuser's and empty when opened)
// gets the parent's owner through its own descriptor.
bool MakeLevel(int parent, const std::string& level) {
  if (mkdirat(parent, level.c_str(), 0777) != 0) return errno == EEXIST;
  const NewOwner owner = NewOwnerIn(parent);
  if (!owner.give) return true;
  const UniqueFd made(openat(parent, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (made.valid() && fstat(made.get(), &info) == 0 && info.st_uid == 0 && info.st_nlink == 2) {
    // A directory left the superuser's still takes the entry's files.
    [[maybe_unused]] const int given = fchown(made.get(), owner.user, owner.group);
  }
  return true;
}

}  // namespace

UniqueFd OpenDirectoryLevels(int root, std::span<const std::string> levels, Problem& problem) {
  if (UniqueFd atOnce = OpenLevelsAtOnce(root, levels); atOnce.valid()) return atOnce;
  UniqueFd current(fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) {
    problem = {"the target directory cannot be opened: " + SystemReason(), kHintDisk};
    return {};
  }
  for (const std::string& level : levels) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(current.get(), level.c_str(), kFlags);
    if (next < 0 && errno == ENOENT) {
      if (!MakeLevel(current.get(), level)) {
        problem = {"the directory \"" + level + "\" cannot be made: " + SystemReason(), kHintDisk};
        return {};
      }
      next = openat(current.get(), level.c_str(), kFlags);
    }
    if (next < 0) {
      const int error = errno;
      if (posix::KindOfEntry(current.get(), level) == posix::EntryKind::kSymbolicLink) {
        // Following it could put the file anywhere on the disk.
        problem = {"its path leads through the symbolic link \"" + level + "\"", kHintUnsafe};
      } else if (error == ENOTDIR) {
        problem = {"\"" + level + "\" is a file where a directory is needed", kHintInTheWay};
      } else {
        problem = {"the directory \"" + level + "\" cannot be opened: " + SystemReason(error), kHintDisk};
      }
      return {};
    }
    current = UniqueFd(next);
  }
  return current;
}

// The first file written into a directory clears it of the temporaries that
// an extractor killed earlier left there (only proven leftovers: temporary_mark.h).
void RemoveTemporariesOfGoneRuns(int directory) {
  static std::mutex tidiedLock;
  static std::set<std::pair<dev_t, ino_t>> tidied;
  struct stat info {};
  if (fstat(directory, &info) != 0) return;
  {
    const std::lock_guard lock(tidiedLock);
    if (!tidied.insert({info.st_dev, info.st_ino}).second) return;
  }
  posix::RemoveStaleTemporaries(directory, ".", kNaming);
}

PendingFile CreatePendingFile(int directory, mode_t permissions, const NewOwner& owner, std::string& why) {
  PendingFile pending;
  pending.directory = directory;
  // Any name will do for the temporary's directory part: it goes beside the target.
  if (const int error = pending.file.OpenForNewTarget(directory, "entry", kNaming, permissions & 0777); error != 0) {
    why = "a file cannot be created in its directory: " + SystemReason(error);
  } else if (owner.give && fchown(pending.file.fd(), owner.user, owner.group) != 0) {
    why = "the file cannot be given its directory's owner: " + SystemReason();
    pending.file.Abandon();
  }
  return pending;
}

bool WritePending(PendingFile& file, std::span<const std::uint8_t> bytes, std::int64_t offset,
                  std::string& why) {
  if (const int error = posix::WriteAllAt(file.file.fd(), bytes, static_cast<off_t>(offset)); error != 0) {
    why = "it cannot be written: " + (error == ENOSPC ? std::string("no space left") : SystemReason(error));
    return false;
  }
  return true;
}

bool CommitPending(PendingFile& file, const std::string& finalName, const struct timespec* modified, bool replace,
                   std::string& why) {
  if (modified != nullptr) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
    futimens(file.file.fd(), times);  // a file without its date is still whole
  }
  const int error = file.file.Commit(finalName, {.sync = false, .replace = replace});
  if (error == 0) return true;
  if (error == EEXIST && !replace) {
    why = "a file of that name exists";
  } else if (error == EEXIST) {
    why = "a device, FIFO or socket of that name is in the way";
  } else if (error == EISDIR || error == ENOTEMPTY) {
    why = "a directory of that name is in the way";
  } else {
    // A failing close can be the first report of a full disk.
    why = "it cannot be put in place: " + SystemReason(error);
  }
  return false;
}

}  // namespace qel::pkunzip
