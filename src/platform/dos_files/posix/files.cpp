// File numbers: opening, closing and replacing files.
#include "platform/dos_files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/posix/file_table.h"
#include "platform/dos_files/posix/host_errors.h"
#include "platform/dos_files/posix/ownership.h"
#include "platform/dos_files/product_lock.h"
#include "platform/run/machine.h"
#include "core/posix/atomic_file.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// Temporaries of replacements: dot names, so that no DOS pattern matches them.
constexpr posix::TemporaryNaming kReplacementNaming{".qel-replace-", ""};

std::unique_ptr<FileSlot>& SlotEntry(int number) { return CurrentMachine().files.slots[number]; }

void CheckNumberRange(int number, ErrorSite site) {
  if (number < 1 || number > kMaxFileNumber) {
    RaiseError(kBadFileNumber, site, "file number " + std::to_string(number) + " is outside 1 to 255");
  }
}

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
posix::UniqueFd OpenSettled(const std::string& hostPath, int flags, mode_t createMode = 0) {
  posix::UniqueFd file(open(hostPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC, createMode));
  if (!file.valid()) {
    // A FIFO without a reader, or a socket: not a file either.
    if (errno == ENXIO || errno == ENODEV || errno == EOPNOTSUPP) {
      struct stat info {};
      if (lstat(hostPath.c_str(), &info) == 0 || stat(hostPath.c_str(), &info) == 0) {
        RefuseIfNotRegular(info, hostPath);
      }
      errno = ENXIO;
    }
    return file;
  }
  RefuseIfNotRegular(StatOpen(file, hostPath), hostPath);
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

// A symbolic link that leads nowhere stands where a file is to be created:
// it is replaced by an empty file of the name, its target never created.
bool ReplaceDanglingLink(const std::string& hostPath, mode_t createMode) {
  if (posix::KindOfEntry(AT_FDCWD, hostPath) != posix::EntryKind::kSymbolicLink) return false;
  posix::AtomicFile empty;
  if (empty.Open(AT_FDCWD, hostPath, kReplacementNaming, createMode) != 0) return false;
  return empty.Commit(hostPath) == 0;
}

// Opens an existing file, else creates it; `created` tells which. Invalid,
// with errno set, on failure. The name may come and go under a parallel
// program between the two opens; a few rounds settle it, or the last error
// stands.
posix::UniqueFd OpenOrCreate(const std::string& hostPath, int access, mode_t createMode, bool& created) {
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    posix::UniqueFd file = OpenSettled(hostPath, access);
    if (file.valid() || errno != ENOENT) {
      created = false;
      return file;
    }
    const DirectoryChange change = BeginDirectoryChange(hostPath);
    file = OpenSettled(hostPath, access | O_CREAT | O_EXCL, createMode);
    const int openError = errno;
    if (!file.valid() && openError == EEXIST) ReplaceDanglingLink(hostPath, createMode);
    EndDirectoryChange(change, hostPath);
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

void OpenForReading(FileSlot& slot) {
  posix::UniqueFd file = OpenSettled(slot.hostPath, O_RDONLY);
  if (!file.valid()) RaiseHostError(errno, slot.hostPath, "open", ErrorSite::kOpenForReading);
  if (S_ISDIR(StatOpen(file, slot.hostPath).st_mode)) RaiseDirectory(slot.hostPath, ErrorSite::kReadDirectory);
  slot.file = std::move(file);
  slot.canRead = true;
}

// Output and append: an existing read-only file is refused before it is emptied.
void OpenForWriting(FileSlot& slot, mode_t createMode, bool emptied) {
  HoldProductDirectory();
  bool created = false;
  posix::UniqueFd file = OpenOrCreate(slot.hostPath, O_WRONLY, createMode, created);
  if (!file.valid()) RaiseHostError(errno, slot.hostPath, "open", ErrorSite::kOpenForWriting);
  if (created) GiveNewFileItsDirectorysOwner(file.get(), slot.hostPath);
  const struct stat info = StatOpen(file, slot.hostPath);
  if (!created && IsReadOnly(info)) RaiseReadOnly(slot.hostPath, ErrorSite::kWriteReadOnly);
  if (emptied && !created && S_ISREG(info.st_mode) && ftruncate(file.get(), 0) != 0) {
    RaiseHostError(errno, slot.hostPath, "empty", ErrorSite::kEmptyForOutput);
  }
  slot.file = std::move(file);
  slot.canWrite = true;
  slot.position = emptied ? 0 : info.st_size;
}

// Binary: read-write, else write-only, else read-only, as far as the host and
// the read-only attribute allow.
void OpenForBinary(FileSlot& slot, mode_t createMode) {
  HoldProductDirectory();
  bool created = false;
  int firstError = 0;
  for (const int access : {O_RDWR, O_WRONLY}) {
    posix::UniqueFd file = OpenOrCreate(slot.hostPath, access, createMode, created);
    if (!file.valid()) {
      if (!IsRefusal(errno)) RaiseHostError(errno, slot.hostPath, "open", ErrorSite::kOpenForBinary);
      if (firstError == 0) firstError = errno;
      continue;
    }
    if (!created && IsReadOnly(StatOpen(file, slot.hostPath))) break;
    if (created) GiveNewFileItsDirectorysOwner(file.get(), slot.hostPath);
    slot.file = std::move(file);
    slot.canRead = access == O_RDWR;
    slot.canWrite = true;
    return;
  }
  posix::UniqueFd file = OpenSettled(slot.hostPath, O_RDONLY);
  if (!file.valid()) {
    RaiseHostError(firstError != 0 ? firstError : errno, slot.hostPath, "open", ErrorSite::kOpenBinaryReadOnly);
  }
  if (S_ISDIR(StatOpen(file, slot.hostPath).st_mode)) RaiseDirectory(slot.hostPath, ErrorSite::kBinaryDirectory);
  slot.file = std::move(file);
  slot.canRead = true;
}

std::unique_ptr<FileSlot> NewSlot(int number, ErrorSite rangeSite, ErrorSite openSite) {
  CheckNumberRange(number, rangeSite);
  if (SlotEntry(number)) {
    RaiseError(kBadFileNumber, openSite, "file number " + std::to_string(number) + " is already open");
  }
  return std::make_unique<FileSlot>();
}

// Closes the file; a write still waiting in the buffer is stored first (and
// its failure raised after the file is closed). A replacement that was not
// committed is dropped with its temporary file.
void CloseSlot(std::unique_ptr<FileSlot> slot) {
  std::optional<RuntimeError> failure;
  if (!slot->replacement) {
    try {
      FlushSlot(*slot);
    } catch (const RuntimeError& error) {
      failure = error;
    }
  }
  slot.reset();
  if (failure) throw *failure;
}

std::unique_ptr<FileSlot> TakeReplacement(int number, std::string_view operation, ErrorSite site) {
  FileSlot& slot = OpenSlot(number);
  if (!slot.replacement) {
    RaiseError(kBadFileMode, site,
               "file number " + std::to_string(number) + " is not a replacement file; it cannot be " +
                   std::string(operation));
  }
  return std::move(SlotEntry(number));
}

// A replacement may not take the place of a directory or a read-only file.
// A symbolic link is replaced, not followed, whatever it leads to; a pipe,
// socket or device of the name itself is never replaced.
void CheckReplaceable(const std::string& hostPath, const struct stat& info, ErrorSite directorySite,
                      ErrorSite readOnlySite) {
  if (S_ISDIR(info.st_mode)) RaiseDirectory(hostPath, directorySite);
  if (IsReadOnlyForThisUser(hostPath, info)) RaiseReadOnly(hostPath, readOnlySite);
  if (posix::KindOfEntry(AT_FDCWD, hostPath) == posix::EntryKind::kOther) RefuseIfNotRegular(info, hostPath);
}

// A run that was killed while it wrote left its temporary beside the file;
// the first write into a directory in a later run removes such leftovers.
void RemoveTemporariesOfGoneRuns(const std::string& hostPath) {
  std::string directory = posix::DirectoryPart(hostPath);
  // Files come directory by directory: the one of the file before needs no
  // look of its own.
  std::string& last = CurrentMachine().files.lastTidiedDirectory;
  if (!last.empty() && directory == last) return;
  struct stat info {};
  if (stat(directory.empty() ? "." : directory.c_str(), &info) != 0) return;
  const bool first = CurrentMachine().files.tidiedDirectories.insert({info.st_dev, info.st_ino}).second;
  if (first) {
    const DirectoryChange change = BeginDirectoryChange(hostPath);
    posix::RemoveStaleTemporaries(AT_FDCWD, directory, kReplacementNaming);
    EndDirectoryChange(change, hostPath);
  }
  last = std::move(directory);
  if (last.empty()) last = "./";  // the current directory, told apart from "none yet"
}

void CheckReplaceable(const std::string& hostPath, ErrorSite directorySite, ErrorSite readOnlySite) {
  struct stat info {};
  if (stat(hostPath.c_str(), &info) == 0) CheckReplaceable(hostPath, info, directorySite, readOnlySite);
}

}  // namespace

FileSlot::~FileSlot() {
  if (replacement || bufferPending == 0 || !file.valid()) return;
  try {
    FlushSlot(*this);
  } catch (const RuntimeError&) {
    // Nobody is left to tell; files that must be whole are closed with CloseFile.
  }
}

FileSlot& OpenSlot(int number) {
  CheckNumberRange(number, ErrorSite::kSlotNumberRange);
  const std::unique_ptr<FileSlot>& slot = SlotEntry(number);
  if (!slot) RaiseError(kBadFileNumber, ErrorSite::kSlotNotOpen, "file number " + std::to_string(number) + " is not open");
  return *slot;
}

void FlushAllFiles() {
  for (std::unique_ptr<FileSlot>& slot : CurrentMachine().files.slots) {
    if (slot) FlushSlot(*slot);
  }
}

int FreeFileNumber() {
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    if (!SlotEntry(number)) return number;
  }
  RaiseError(kBadFileNumber, ErrorSite::kNoFreeFileNumber, "all 255 file numbers are in use; close a file first");
}

void OpenFile(std::string_view name, FileMode mode, int number) {
  std::unique_ptr<FileSlot> slot = NewSlot(number, ErrorSite::kOpenNumberRange, ErrorSite::kOpenNumberInUse);
  const HostName host = ResolveDosName(name);
  slot->mode = mode;
  slot->hostPath = host.path;
  if (host.nullDevice) {
    slot->nullDevice = true;
    slot->canRead = mode != FileMode::kOutput && mode != FileMode::kAppend;
    slot->canWrite = mode != FileMode::kInput && mode != FileMode::kBinaryReadOnly;
  } else {
    switch (mode) {
      case FileMode::kInput:
      case FileMode::kBinaryReadOnly:
        OpenForReading(*slot);
        break;
      case FileMode::kOutput:
        OpenForWriting(*slot, CreationMode(name), true);
        break;
      case FileMode::kAppend:
        OpenForWriting(*slot, CreationMode(name), false);
        break;
      case FileMode::kBinary:
        OpenForBinary(*slot, CreationMode(name));
        break;
    }
  }
  SlotEntry(number) = std::move(slot);
}

void CloseFile(int number) {
  CheckNumberRange(number, ErrorSite::kCloseNumberRange);
  if (std::unique_ptr<FileSlot> slot = std::move(SlotEntry(number))) CloseSlot(std::move(slot));
}

void CloseAllFiles() {
  // Each slot stores what it still buffers as it goes, failures ignored: this
  // is the end of a run, or the clean-up after a failure, and nobody is left
  // to tell.
  for (std::unique_ptr<FileSlot>& entry : CurrentMachine().files.slots) entry.reset();
}

void OpenReplacement(std::string_view name, int number) {
  std::unique_ptr<FileSlot> slot =
      NewSlot(number, ErrorSite::kReplaceNumberRange, ErrorSite::kReplaceNumberInUse);
  const HostName host = ResolveDosName(name);
  slot->mode = FileMode::kBinary;
  slot->dosName = std::string(name);
  slot->hostPath = host.path;
  slot->canRead = true;
  slot->canWrite = true;
  posix::AtomicFile& file = slot->replacement.emplace();
  if (host.nullDevice) {  // nothing to write, nothing to put in place
    slot->nullDevice = true;
    SlotEntry(number) = std::move(slot);
    return;
  }
  HoldProductDirectory();
  if (!host.path.empty() && host.path.back() == '/') RaiseDirectory(host.path, ErrorSite::kReplaceNamesDirectory);
  struct stat info {};
  // A name the look-up found free needs no look of its own.
  const bool targetExists = !host.missing && stat(host.path.c_str(), &info) == 0;
  int unreachable = 0;  // why the target's place cannot be reached, else 0
  int openError = 0;
  if (targetExists) {
    CheckReplaceable(host.path, info, ErrorSite::kReplaceDirectory, ErrorSite::kReplaceReadOnly);
  } else if (!host.missing && errno != ENOENT) {
    unreachable = errno;
  }
  if (unreachable == 0) {
    RemoveTemporariesOfGoneRuns(host.path);
    // The umask applies to the temporary as to any new file. Most files an
    // upgrade writes are new: their temporary needs no name of its own.
    const mode_t mode = CreationMode(name);
    const DirectoryChange change = BeginDirectoryChange(host.path);
    openError = targetExists ? file.Open(AT_FDCWD, host.path, kReplacementNaming, mode)
                             : file.OpenForNewTarget(AT_FDCWD, host.path, kReplacementNaming, mode);
    EndDirectoryChange(change, file.temporaryPath().empty() ? host.path : file.temporaryPath());
    // A missing directory for a missing target shows only here: the open
    // finds it out without a look of its own for every new file.
    if (openError != 0 && !targetExists && !ParentDirectoryExists(host.path)) unreachable = ENOENT;
  }
  if (unreachable != 0) RaiseHostError(unreachable, host.path, "replace", ErrorSite::kReplaceUnreachable);
  if (openError != 0) {
    RaiseHostError(openError, host.path, "make a temporary file to replace", ErrorSite::kReplaceTemporary);
  }
  slot->regularFile = true;  // the temporary was made here, as a regular file
  SlotEntry(number) = std::move(slot);
}

void CommitReplacement(int number, bool durable) {
  std::unique_ptr<FileSlot> slot = TakeReplacement(number, "committed", ErrorSite::kCommitNotReplacement);
  if (slot->nullDevice) return;
  try {
    FlushSlot(*slot);
    // Matched again: an entry that differs only in case may have appeared since the open.
    const HostName host = ResolveDosName(slot->dosName);
    if (!host.missing) CheckReplaceable(host.path, ErrorSite::kCommitDirectory, ErrorSite::kCommitReadOnly);
    // A named temporary stands for a file that was there at the open.
    if (slot->replacement->temporaryPath().empty()) {
      GiveNewFileItsDirectorysOwner(slot->replacement->fd(), host.path);
    } else {
      TakeOverWhatItReplaces(slot->replacement->fd(), host.path, CreationMode(slot->dosName));
    }
    // Durable: the new bytes reach the disk before the rename, and the
    // rename itself after it, so that a power cut leaves the old file or the
    // whole new one.
    const DirectoryChange change = BeginDirectoryChange(host.path);
    const int renameError = slot->replacement->Commit(host.path, {.sync = durable});
    EndDirectoryChange(change, host.path);
    if (renameError != 0) {
      RaiseHostError(renameError, host.path, "put the new file in place of", ErrorSite::kCommitRename);
    }
    if (durable) {
      if (const int error = posix::SyncDirectoryOf(AT_FDCWD, host.path); error != 0) {
        RaiseHostError(error, host.path, "store on the disk the new name of", ErrorSite::kCommitSyncDirectory);
      }
    }
  } catch (const RuntimeError&) {
    CloseSlot(std::move(slot));  // removes the temporary file; the old file stays as it was
    throw;
  }
}

void AbandonReplacement(int number) {
  CloseSlot(TakeReplacement(number, "abandoned", ErrorSite::kAbandonNotReplacement));
}

bool NameExists(std::string_view name) {
  const HostName host = ResolveDosName(name);
  if (host.nullDevice) return true;
  // stat follows a link: one that leads nowhere names nothing yet.
  struct stat info {};
  return stat(host.path.c_str(), &info) == 0;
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
