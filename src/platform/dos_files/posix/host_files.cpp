// The file services' calls into a POSIX host (host_files.h): opening,
// replacing through a temporary, reading and writing at an offset, copies
// between the page caches.
#include "platform/dos_files/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/posix/atomic_file.h"
#include "core/posix/write_all.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/host_names.h"
#include "platform/dos_files/posix/confined_directory.h"
#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/posix/host_errors.h"
#include "platform/dos_files/posix/host_file.h"
#include "platform/dos_files/posix/ownership.h"
#include "platform/dos_files/posix/posix_names.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// Temporaries of replacements: dot names, so that no DOS pattern matches them.
constexpr posix::TemporaryNaming kReplacementNaming{".qel-replace-", ""};

bool IsReadOnly(const struct stat& info) { return IsReadOnlyMode(info.st_mode); }

[[noreturn]] void RaiseReadOnly(const std::string& hostPath, ErrorSite site) {
  RaiseError(kPathFileAccess, site, hostPath + " is read-only; make it writable and run the program again");
}

[[noreturn]] void RaiseDirectory(const std::string& hostPath, ErrorSite site) {
  RaiseError(kPathFileAccess, site, hostPath + " is a directory, not a file");
}

struct stat StatOpen(const posix::UniqueFd& file, const std::string& hostPath) {
  struct stat info {};
  if (fstat(file.get(), &info) != 0) RaiseHostError(errno, hostPath, "open", ErrorSite::kOpenStat);
  return info;
}

// Only regular files are read or written. A FIFO, socket or device would
// block the run or take bytes meant for a file; NUL is taken apart earlier.
void RefuseIfNotRegular(const struct stat& info, const std::string& hostPath) {
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return;
  RaiseError(kPathFileAccess, ErrorSite::kOpenNotRegular,
             hostPath + " is not a file (a pipe, socket or device has that name); remove or rename it and "
                        "run the program again");
}

// Opens without waiting (a FIFO never blocks the open) and refuses anything
// but a regular file or a directory before a byte is read or written; then
// the descriptor blocks again as a file's always does.
posix::UniqueFd Settled(posix::UniqueFd file, const std::string& hostPath) {
  RefuseIfNotRegular(StatOpen(file, hostPath), hostPath);
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

// A FIFO without a reader, or a socket: not a file either.
void RefuseIfNotAFile(int directoryFd, const std::string& entry, const std::string& hostPath) {
  struct stat info {};
  if (fstatat(directoryFd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
      fstatat(directoryFd, entry.c_str(), &info, 0) == 0) {
    RefuseIfNotRegular(info, hostPath);
  }
  errno = ENXIO;
}

posix::UniqueFd OpenSettled(const std::string& hostPath, int flags) {
  posix::UniqueFd file(open(hostPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
  if (file.valid()) return Settled(std::move(file), hostPath);
  if (errno == ENXIO || errno == ENODEV || errno == EOPNOTSUPP) RefuseIfNotAFile(AT_FDCWD, hostPath, hostPath);
  return file;
}

// The same for a file that is written, through its directory's descriptor:
// a link at the name is followed only where it is this user's own (a link
// of another user is refused at site, as on the way to it).
posix::UniqueFd OpenSettledAt(const ConfinedDirectory& at, int flags, ErrorSite site, mode_t createMode = 0) {
  const int fd = at.fd();
  posix::UniqueFd file(openat(fd, at.entry.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, createMode));
  if (!file.valid() && errno == ELOOP && (flags & O_EXCL) == 0) {
    if (IsForeignLink(at)) {
      RaiseError(kPathFileAccess, site,
                 at.hostPath + " is a symbolic link of another user, which the upgrade does not write through; "
                               "remove the link, or run the upgrade as the user who owns it");
    }
    file = posix::UniqueFd(openat(fd, at.entry.c_str(), flags | O_NONBLOCK | O_CLOEXEC, createMode));
  }
  if (file.valid()) return Settled(std::move(file), at.hostPath);
  if (errno == ENXIO || errno == ENODEV || errno == EOPNOTSUPP) RefuseIfNotAFile(fd, at.entry, at.hostPath);
  return file;
}

// A symbolic link that leads nowhere stands where a file is to be created:
// it is replaced by an empty file of the name, its target never created.
bool ReplaceDanglingLink(const ConfinedDirectory& at, mode_t createMode) {
  if (posix::KindOfEntry(at.fd(), at.entry) != posix::EntryKind::kSymbolicLink) return false;
  posix::AtomicFile empty;
  if (empty.Open(at.fd(), at.entry, kReplacementNaming, createMode) != 0) return false;
  return empty.Commit(at.entry) == 0;
}

// Opens an existing file, else creates it; `created` tells which. Invalid,
// with errno set, on failure. The name may come and go under a parallel
// program between the two opens; a few rounds settle it, or the last error
// stands.
posix::UniqueFd OpenOrCreate(const ConfinedDirectory& at, int access, mode_t createMode, bool& created,
                             ErrorSite site) {
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    posix::UniqueFd file = OpenSettledAt(at, access, site);
    if (file.valid() || errno != ENOENT) {
      created = false;
      return file;
    }
    const DirectoryChange change = BeginDirectoryChange(at.hostPath);
    file = OpenSettledAt(at, access | O_CREAT | O_EXCL, site, createMode);
    const int openError = errno;
    if (!file.valid() && openError == EEXIST) ReplaceDanglingLink(at, createMode);
    EndDirectoryChange(change, at.hostPath);
    if (file.valid() || openError != EEXIST) {
      created = file.valid();
      errno = openError;
      return file;
    }
    // Someone created it in between, or a link leads nowhere (replaced by
    // now): open it again.
  }
  created = false;
  errno = EEXIST;
  return {};
}

bool IsRefusal(int hostError) { return hostError == EACCES || hostError == EPERM || hostError == EROFS; }

// A replacement may not take the place of a directory or a read-only file.
// A symbolic link is replaced, not followed, whatever it leads to; a pipe,
// socket or device of the name itself is never replaced.
void CheckReplaceable(const ConfinedDirectory& at, const std::string& entry, const std::string& hostPath,
                      const struct stat& info, ErrorSite directorySite, ErrorSite readOnlySite) {
  if (S_ISDIR(info.st_mode)) RaiseDirectory(hostPath, directorySite);
  if (IsReadOnlyForThisUser(hostPath, info)) RaiseReadOnly(hostPath, readOnlySite);
  if (posix::KindOfEntry(at.fd(), entry) == posix::EntryKind::kOther) RefuseIfNotRegular(info, hostPath);
}

// The host path of another entry of the directory at (for the directory watch).
std::string BesideIt(const ConfinedDirectory& at, const std::string& entry) {
  return posix::DirectoryPart(at.hostPath) + entry;
}

// A run that was killed while it wrote left its temporary beside the file;
// the first write into a directory in a later run removes such leftovers.
// A folder reached through a link may hold anything of the user's: it is
// not looked into.
void RemoveTemporariesOfGoneRuns(const ConfinedDirectory& at) {
  if (at.throughLink) return;
  std::string directory = posix::DirectoryPart(at.hostPath);
  // Files come directory by directory: the one of the file before needs no
  // look of its own.
  std::string& last = CurrentHostFileState().lastTidiedDirectory;
  if (!last.empty() && directory == last) return;
  struct stat info {};
  if (fstat(at.fd(), &info) != 0) return;
  const bool first = CurrentHostFileState().tidiedDirectories.insert({info.st_dev, info.st_ino}).second;
  if (first) {
    const DirectoryChange change = BeginDirectoryChange(at.hostPath);
    posix::RemoveStaleTemporaries(at.fd(), "", kReplacementNaming);
    EndDirectoryChange(change, at.hostPath);
  }
  last = std::move(directory);
  if (last.empty()) last = "./";  // the current directory, told apart from "none yet"
}

bool IsRegularFile(FileSlot& slot) {
  HostFile& file = *slot.host;
  if (!file.regularFile) {
    struct stat info {};
    file.regularFile = fstat(file.descriptor(), &info) == 0 && S_ISREG(info.st_mode);
  }
  return *file.regularFile;
}

// copy_file_range moves the bytes between the two files' page caches. Where
// the two offsets lie at different places within a page, every page of the
// target takes bytes from two pages of the source, and the host's copy is
// about a third slower than reading and writing through a chunk (ext4 and
// Linux 6, 650 MB: 330 ms against 250 ms, where cp of the same bytes takes
// 210). Record data start wherever the record before them ends, so most
// copies of the installer are of that kind.
bool OffsetsAlikeInPage(std::int64_t sourceOffset, std::int64_t targetOffset) {
  static const std::int64_t pageBytes = [] {
    const long bytes = sysconf(_SC_PAGESIZE);
    return bytes > 0 ? static_cast<std::int64_t>(bytes) : std::int64_t{4096};
  }();
  return (sourceOffset - targetOffset) % pageBytes == 0;
}

// The host errors by which copy_file_range says it cannot copy between these two files.
bool HostRefusesCopy(int hostError) {
  return hostError == EXDEV || hostError == EINVAL || hostError == ENOSYS || hostError == EOPNOTSUPP ||
         hostError == EBADF;
}

HostFile& Open(FileSlot& slot, posix::UniqueFd file) {
  slot.host.reset(new HostFile{});
  slot.host->file = std::move(file);
  return *slot.host;
}

}  // namespace

void HostFileCloser::operator()(HostFile* file) const noexcept { delete file; }

// Reads up to count bytes at offset; fewer only at the end of the file.
std::size_t HostReadAt(FileSlot& slot, std::uint8_t* into, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = pread(slot.host->descriptor(), into + done, count - done, offset + static_cast<off_t>(done));
    // A device that cannot seek (a terminal, a pipe) is read where it stands.
    if (got < 0 && errno == ESPIPE) got = read(slot.host->descriptor(), into + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseHostError(errno, slot.hostPath, "read from", ErrorSite::kHostRead);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void HostWriteAt(FileSlot& slot, const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  const int error = posix::WriteAllAt(slot.host->descriptor(), std::span(bytes, count), static_cast<off_t>(offset));
  if (error == ENOSPC) {
    RaiseError(kDiskFull, ErrorSite::kHostWriteShort,
               "the disk took fewer bytes than written to " + slot.hostPath +
                   "; free some space and run the program again");
  }
  if (error != 0) RaiseHostError(error, slot.hostPath, "write to", ErrorSite::kHostWrite);
}

std::int64_t HostLength(FileSlot& slot) {
  struct stat info {};
  if (fstat(slot.host->descriptor(), &info) != 0) {
    RaiseHostError(errno, slot.hostPath, "read the length of", ErrorSite::kHostLength);
  }
  return info.st_size;
}

std::int64_t HostCopyBetween(FileSlot& source, FileSlot& target, std::int64_t count) {
  // The host copies only between regular files; what it cannot copy is left
  // to the caller, as copy_file_range would refuse it.
  if (!OffsetsAlikeInPage(source.position, target.position)) {
    return IsRegularFile(source) && IsRegularFile(target) ? CopyThroughChunk(source, target, count) : 0;
  }

  loff_t in = source.position;
  loff_t out = target.position;
  std::int64_t copied = 0;
  bool hostGaveUp = false;
  while (copied < count) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count - copied, 1 << 30));
    ++CurrentFileTable().hostWrites;
    const ssize_t done = copy_file_range(source.host->descriptor(), &in, target.host->descriptor(), &out, chunk, 0);
    if (done > 0) {
      copied += done;
      continue;
    }
    if (done == 0) break;  // the source has ended
    if (errno == EINTR) continue;
    const int hostError = errno;
    if (!HostRefusesCopy(hostError)) {
      source.position += copied;
      target.position += copied;
      RaiseHostError(hostError, target.hostPath, "copy into", ErrorSite::kHostCopy);
    }
    if (copied == 0) return 0;  // the caller copies through its own buffer
    hostGaveUp = true;
    break;
  }
  source.position += copied;
  target.position += copied;
  // What the host gave up on part-way is finished through a chunk.
  if (hostGaveUp) copied += CopyThroughChunk(source, target, count - copied);
  return copied;
}

void HostOpenForReading(FileSlot& slot) {
  posix::UniqueFd file = OpenSettled(slot.hostPath, O_RDONLY);
  if (!file.valid()) RaiseHostError(errno, slot.hostPath, "open", ErrorSite::kOpenForReading);
  if (S_ISDIR(StatOpen(file, slot.hostPath).st_mode)) RaiseDirectory(slot.hostPath, ErrorSite::kReadDirectory);
  Open(slot, std::move(file));
  slot.canRead = true;
}

// Output and append: an existing read-only file is refused before it is emptied.
void HostOpenForWriting(FileSlot& slot, bool emptied) {
  constexpr ErrorSite kSite = ErrorSite::kOpenForWriting;
  const mode_t createMode = CreationMode(slot.dosName);
  const ConfinedDirectory at = OpenConfinedParent(slot.hostPath, "open", kSite);
  bool created = false;
  posix::UniqueFd file = OpenOrCreate(at, O_WRONLY, createMode, created, kSite);
  if (!file.valid()) RaiseHostError(errno, slot.hostPath, "open", kSite);
  if (created) GiveNewEntryItsDirectorysOwner(file.get(), at);
  const struct stat info = StatOpen(file, slot.hostPath);
  if (!created && IsReadOnly(info)) RaiseReadOnly(slot.hostPath, ErrorSite::kWriteReadOnly);
  if (emptied && !created && S_ISREG(info.st_mode) && ftruncate(file.get(), 0) != 0) {
    RaiseHostError(errno, slot.hostPath, "empty", ErrorSite::kEmptyForOutput);
  }
  Open(slot, std::move(file));
  slot.canWrite = true;
  slot.position = emptied ? 0 : info.st_size;
}

// Binary: read-write, else write-only, else read-only, as far as the host and
// the read-only attribute allow.
void HostOpenForBinary(FileSlot& slot) {
  constexpr ErrorSite kSite = ErrorSite::kOpenForBinary;
  constexpr ErrorSite kReadOnlySite = ErrorSite::kOpenBinaryReadOnly;
  const mode_t createMode = CreationMode(slot.dosName);
  const ConfinedDirectory at = OpenConfinedParent(slot.hostPath, "open", kSite);
  bool created = false;
  int firstError = 0;
  for (const int access : {O_RDWR, O_WRONLY}) {
    posix::UniqueFd file = OpenOrCreate(at, access, createMode, created, kSite);
    if (!file.valid()) {
      if (!IsRefusal(errno)) RaiseHostError(errno, slot.hostPath, "open", kSite);
      if (firstError == 0) firstError = errno;
      continue;
    }
    if (!created && IsReadOnly(StatOpen(file, slot.hostPath))) break;
    if (created) GiveNewEntryItsDirectorysOwner(file.get(), at);
    Open(slot, std::move(file));
    slot.canRead = access == O_RDWR;
    slot.canWrite = true;
    return;
  }
  posix::UniqueFd file = OpenSettledAt(at, O_RDONLY, kReadOnlySite);
  if (!file.valid()) {
    RaiseHostError(firstError != 0 ? firstError : errno, slot.hostPath, "open", kReadOnlySite);
  }
  if (S_ISDIR(StatOpen(file, slot.hostPath).st_mode)) RaiseDirectory(slot.hostPath, ErrorSite::kBinaryDirectory);
  Open(slot, std::move(file));
  slot.canRead = true;
}

void HostOpenReplacement(FileSlot& slot, const HostName& host) {
  // The directory is held from here to the commit: the temporary is made,
  // renamed and given its owner in it, wherever its path may lead by then.
  constexpr ErrorSite kUnreachable = ErrorSite::kReplaceUnreachable;
  HostFile& opened = Open(slot, {});
  const ConfinedDirectory& at = opened.directory.emplace(OpenConfinedParent(host.path, "replace", kUnreachable));
  posix::AtomicFile& file = opened.replacement.emplace();
  struct stat info {};
  // A name the look-up found free needs no look of its own.
  const bool targetExists = !host.missing && fstatat(at.fd(), at.entry.c_str(), &info, 0) == 0;
  if (targetExists) {
    CheckReplaceable(at, at.entry, host.path, info, ErrorSite::kReplaceDirectory, ErrorSite::kReplaceReadOnly);
  } else if (!host.missing && errno != ENOENT) {
    RaiseHostError(errno, host.path, "replace", kUnreachable);
  }
  RemoveTemporariesOfGoneRuns(at);
  // The umask applies to the temporary as to any new file. Most files an
  // upgrade writes are new: their temporary needs no name of its own.
  const mode_t mode = CreationMode(slot.dosName);
  const DirectoryChange change = BeginDirectoryChange(host.path);
  const int openError = targetExists ? file.Open(at.fd(), at.entry, kReplacementNaming, mode)
                                     : file.OpenForNewTarget(at.fd(), at.entry, kReplacementNaming, mode);
  EndDirectoryChange(change, file.temporaryPath().empty() ? host.path : BesideIt(at, file.temporaryPath()));
  if (openError != 0) {
    RaiseHostError(openError, host.path, "make a temporary file to replace", ErrorSite::kReplaceTemporary);
  }
  opened.regularFile = true;  // the temporary was made here, as a regular file
}

void HostCommitReplacement(FileSlot& slot, bool durable) {
  posix::AtomicFile& replacement = *slot.host->replacement;
  const ConfinedDirectory& at = *slot.host->directory;
  // Matched again: an entry that differs only in case may have appeared
  // since the open. It takes the place of that entry of the directory held.
  const HostName host = ResolveDosName(slot.dosName);
  const bool sameDirectory = posix::DirectoryPart(host.path) == posix::DirectoryPart(at.hostPath);
  const std::string entry = sameDirectory ? host.path.substr(posix::DirectoryPart(host.path).size()) : at.entry;
  const std::string hostPath = BesideIt(at, entry);
  struct stat info {};
  if (!host.missing && fstatat(at.fd(), entry.c_str(), &info, 0) == 0) {
    CheckReplaceable(at, entry, hostPath, info, ErrorSite::kCommitDirectory, ErrorSite::kCommitReadOnly);
  }
  // A named temporary stands for a file that was there at the open.
  if (replacement.temporaryPath().empty()) {
    GiveNewEntryItsDirectorysOwner(replacement.fd(), at);
  } else {
    TakeOverWhatItReplaces(replacement.fd(), at, entry, CreationMode(slot.dosName));
  }
  // Durable: the new bytes reach the disk before the rename, and the
  // rename itself after it, so that a power cut leaves the old file or the
  // whole new one.
  const DirectoryChange change = BeginDirectoryChange(hostPath);
  const int renameError = replacement.Commit(entry, {.sync = durable});
  EndDirectoryChange(change, hostPath);
  if (renameError != 0) {
    RaiseHostError(renameError, hostPath, "put the new file in place of", ErrorSite::kCommitRename);
  }
  if (durable) {
    if (const int error = posix::SyncDirectoryOf(at.fd(), entry); error != 0) {
      RaiseHostError(error, hostPath, "store on the disk the new name of", ErrorSite::kCommitSyncDirectory);
    }
  }
}

bool HostNameExists(const std::string& hostPath) {
  // stat follows a link: one that leads nowhere names nothing yet.
  struct stat info {};
  return stat(hostPath.c_str(), &info) == 0;
}

void MakeWrittenFilesDurable() {
  // One syncfs for the whole file system of the current directory: much
  // cheaper than a sync of every file, and it covers the directories too.
  posix::UniqueFd directory(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || syncfs(directory.get()) != 0) {
    RaiseHostError(errno, ".", "store on the disk the files written into", ErrorSite::kSyncFileSystem);
  }
}

}  // namespace qel
