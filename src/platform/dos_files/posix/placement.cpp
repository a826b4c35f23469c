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

// What the refusal of a regular file is, by its mode and owner.
ReplaceRefusal RefusalOf(const std::string& hostPath, const struct stat& info, bool immutable) {
  if (immutable) return ReplaceRefusal::kImmutable;
  if ((info.st_mode & 0222) == 0) return ReplaceRefusal::kReadOnly;
  if (IsReadOnlyForThisUser(hostPath, info)) return ReplaceRefusal::kNotWritable;
  return ReplaceRefusal::kNone;
}

// A kernel older than statx (Linux 4.11): lstat, and the flags by ioctl.
NameLook LookWithoutStatx(const std::string& hostPath) {
  struct stat info {};
  if (lstat(hostPath.c_str(), &info) != 0) {
    return {errno == ENOENT || errno == ENOTDIR ? EntryKind::kNothing : EntryKind::kOther, false};
  }
  if (S_ISLNK(info.st_mode)) {
    if (stat(hostPath.c_str(), &info) != 0) return {EntryKind::kOther, true};
    return {KindOfMode(info.st_mode), true};
  }
  NameLook look{KindOfMode(info.st_mode), false};
  if (look.kind != EntryKind::kFile) return look;
  look.bytes = static_cast<std::int64_t>(info.st_size);
  look.refusal = RefusalOf(hostPath, info, HasImmutableFlag(hostPath));
  return look;
}

}  // namespace

NameLook LookAtName(std::string_view dosName) {
  const std::optional<std::string> host = HostPathOf(dosName);
  if (!host) return {EntryKind::kOther, false};
  // One statx tells the kind, the size, the mode and the immutable and
  // append-only flags, which refuse a rename over the file even to the
  // superuser.
  struct statx entry {};
  if (statx(AT_FDCWD, host->c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_UID, &entry) !=
      0) {
    if (errno == ENOSYS) return LookWithoutStatx(*host);
    return {errno == ENOENT || errno == ENOTDIR ? EntryKind::kNothing : EntryKind::kOther, false};
  }
  if (S_ISLNK(entry.stx_mode)) {
    // A link at a file's name is replaced: it frees no room of what it leads to.
    struct stat target {};
    if (stat(host->c_str(), &target) != 0) return {EntryKind::kOther, true};
    return {KindOfMode(target.st_mode), true};
  }
  NameLook look{KindOfMode(entry.stx_mode), false};
  if (look.kind != EntryKind::kFile) return look;
  look.bytes = static_cast<std::int64_t>(entry.stx_size);
  const std::uint64_t flags = entry.stx_attributes & entry.stx_attributes_mask;
  struct stat info {};
  info.st_mode = entry.stx_mode;
  info.st_uid = entry.stx_uid;
  // A file system that does not report the flags through statx may still
  // keep them: asked through the file then.
  const bool reported = (entry.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0;
  const bool immutable = reported ? (flags & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0 : HasImmutableFlag(*host);
  look.refusal = RefusalOf(*host, info, immutable);
  return look;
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
