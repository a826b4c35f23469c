/*
 * Makes directories and files below a target through open directory descriptors, one path level at
 * a time, so that no symbolic link on the way is followed. A file is created under a temporary
 * name in the directory that OpenDirectoryLevels returns, filled by WritePending, then given its
 * final name by CommitPending or removed by AbandonPending. The pending file keeps that directory
 * only as a number, so the caller must hold it open until then.
 */
#include "target_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::pkunzip {
namespace {

std::string SystemReason() { return std::strerror(errno); }

// The process's file-creation mask, which the extracted files respect.
mode_t CurrentUmask() {
  // umask tells the old mask only in exchange for a new one, so it is set to 0 and put back at
  // once; it belongs to the whole process.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() { return std::exchange(fd_, -1); }

// Links are not followed: one that leads to a directory is still kOther. Every failure of fstatat
// counts as kNothing.
Occupant FindOccupant(int directory, const std::string& name) {
  struct stat info {};
  if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Occupant::kNothing;
  return S_ISDIR(info.st_mode) ? Occupant::kDirectory : Occupant::kOther;
}

FileDescriptor OpenDirectoryLevels(int root, std::span<const std::string> levels,
                                   std::string& why) {
  // A duplicate, so that stepping down closes this one and never the caller's root; with no levels
  // it is itself the result.
  FileDescriptor current(fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.valid()) {
    why = "the target directory cannot be opened: " + SystemReason();
    return {};
  }
  for (const std::string& level : levels) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(current.get(), level.c_str(), kFlags);
    if (next < 0 && errno == ENOENT) {
      // EEXIST means that another made it meanwhile; the openat below still decides whether it is
      // a directory.
      if (mkdirat(current.get(), level.c_str(), 0777) != 0 && errno != EEXIST) {
        why = "the directory \"" + level + "\" cannot be made: " + SystemReason();
        return {};
      }
      next = openat(current.get(), level.c_str(), kFlags);
    }
    if (next < 0) {
      struct stat info {};
      // Asked before errno is judged, since openat with these flags can report a link as ENOTDIR
      // too.
      const bool isLink = fstatat(current.get(), level.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(info.st_mode);
      if (isLink) {
        // Following it could put the file anywhere on the disk.
        why = "its path leads through the symbolic link \"" + level + "\"";
      } else if (errno == ENOTDIR) {
        why = "\"" + level + "\" is a file where a directory is needed";
      } else {
        why = "the directory \"" + level + "\" cannot be opened: " + SystemReason();
      }
      return {};
    }
    current = FileDescriptor(next);
  }
  return current;
}

PendingFile CreatePendingFile(int directory, std::string& why) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    // The counter runs on across calls: .pkunzip-4711-0.tmp, then .pkunzip-4711-1.tmp. A name
    // already taken gives EEXIST, and the next number is tried.
    std::snprintf(name, sizeof name, ".pkunzip-%ld-%u.tmp", static_cast<long>(getpid()), counter++);
    const int fd =
        openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return PendingFile{directory, name, FileDescriptor(fd)};
    if (errno != EEXIST) break;
  }
  why = "a file cannot be created in its directory: " + SystemReason();
  return {};
}

bool WritePending(PendingFile& file, std::span<const std::uint8_t> bytes, std::int64_t offset,
                  std::string& why) {
  while (!bytes.empty()) {
    // pwrite may take only a part: of 10 bytes at offset 100, 4 written leave 6 for offset 104. It
    // moves no shared file position, so pieces can come in any order.
    const ssize_t written = pwrite(file.fd.get(), bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      why =
          "it cannot be written: " + (written < 0 ? SystemReason() : std::string("no space left"));
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// fchmod does not apply the mask, so it is taken off here: 0666 under 022 gives 0644. After a
// failure the temporary name stays set, for AbandonPending to remove.
bool CommitPending(PendingFile& file, const std::string& finalName, mode_t permissions,
                   const struct timespec* modified, bool replace, std::string& why) {
  // Only the permission bits: set-user-ID, set-group-ID and sticky bits from
  // an archive are never given to a file.
  if (fchmod(file.fd.get(), permissions & 0777 & ~CurrentUmask()) != 0) {
    why = "its permissions cannot be set: " + SystemReason();
    return false;
  }
  if (modified != nullptr) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
    futimens(file.fd.get(), times);  // a file without its date is still whole
  }
  // A failing close can be the first report of a full disk.
  if (close(file.fd.Release()) != 0) {
    why = "it cannot be written: " + SystemReason();
    return false;
  }
  const char* from = file.temporaryName.c_str();
  const char* to = finalName.c_str();
  if (replace) {
    if (renameat(file.directory, from, file.directory, to) != 0) {
      why = errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST
                ? "a directory of that name is in the way"
                : "it cannot be put in place: " + SystemReason();
      return false;
    }
  } else if (renameat2(file.directory, from, file.directory, to, RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      why = "a file of that name exists";
      return false;
    }
    // Some file systems know no RENAME_NOREPLACE; a hard link refuses to
    // replace an existing name just the same.
    if (errno != EINVAL || linkat(file.directory, from, file.directory, to, 0) != 0) {
      why = errno == EEXIST ? "a file of that name exists"
                            : "it cannot be put in place: " + SystemReason();
      return false;
    }
    unlinkat(file.directory, from, 0);
  }
  // An empty name tells AbandonPending that nothing is left to remove.
  file.temporaryName.clear();
  return true;
}

void AbandonPending(PendingFile& file) {
  file.fd = FileDescriptor();
  if (!file.temporaryName.empty() && file.directory >= 0) {
    unlinkat(file.directory, file.temporaryName.c_str(), 0);
  }
  file.temporaryName.clear();
}

}  // namespace qel::pkunzip
