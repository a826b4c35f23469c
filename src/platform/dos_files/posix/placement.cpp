// The looks before an upgrade on a POSIX file system: lstat and stat for what
// stands at a name, the inode flags for immutable files, the effective ids'
// access for what this user may write, statvfs for the room.
#include "platform/dos_files/placement.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/dos_files/host_names.h"
#include "platform/dos_files/posix/ownership.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The host path of a DOS name; none for a name the host cannot hold.
std::optional<std::string> HostPathOf(std::string_view dosName) {
  if (dosName.empty()) return std::string(".");
  try {
    HostName host = ResolveDosName(dosName);
    if (host.nullDevice) return std::nullopt;
    return std::move(host.path);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

// The immutable and append-only flags refuse a rename over the file even to
// the superuser; file systems without flags have neither.
bool HasImmutableFlag(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  close(fd);
  return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

}  // namespace

NameLook LookAtName(std::string_view dosName) {
  const std::optional<std::string> host = HostPathOf(dosName);
  if (!host) return {EntryKind::kOther, false};
  struct stat info {};
  if (lstat(host->c_str(), &info) != 0) return {errno == ENOENT ? EntryKind::kNothing : EntryKind::kOther, false};
  if (!S_ISLNK(info.st_mode)) {
    return {KindOfMode(info.st_mode), false, S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0};
  }
  // A link at a file's name is replaced: it frees no room of what it leads to.
  if (stat(host->c_str(), &info) != 0) return {EntryKind::kOther, true};
  return {KindOfMode(info.st_mode), true};
}

ReplaceRefusal WhyNotReplaceable(std::string_view dosName) {
  const std::optional<std::string> host = HostPathOf(dosName);
  if (!host) return ReplaceRefusal::kNone;
  struct stat info {};
  if (lstat(host->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ReplaceRefusal::kNone;
  if (HasImmutableFlag(*host)) return ReplaceRefusal::kImmutable;
  if ((info.st_mode & 0222) == 0) return ReplaceRefusal::kReadOnly;
  if (IsReadOnlyForThisUser(*host, info)) return ReplaceRefusal::kNotWritable;
  return ReplaceRefusal::kNone;
}

bool CanMakeEntriesIn(std::string_view dosDirectory) {
  const std::optional<std::string> host = HostPathOf(dosDirectory);
  if (!host) return false;
  // The effective ids decide, as for the writes themselves; an immutable
  // directory or a read-only mount refuses the superuser too.
  if (faccessat(AT_FDCWD, host->c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  return !HasImmutableFlag(*host);
}

std::optional<DiskRoom> RoomOnDisk(std::string_view dosDirectory) {
  const std::optional<std::string> host = HostPathOf(dosDirectory);
  if (!host) return std::nullopt;
  struct statvfs disk {};
  if (statvfs(host->c_str(), &disk) != 0) return std::nullopt;
  const auto unit = static_cast<std::int64_t>(disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize);
  return DiskRoom{static_cast<std::int64_t>(disk.f_bavail) * unit, unit};
}

}  // namespace qel
