// File numbers: opening, closing and replacing files.
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/dos_names.h"
#include "platform/file_table.h"
#include "platform/host_errors.h"
#include "platform/machine.h"
#include "platform/run_time_error.h"

namespace qel {
namespace {

std::unique_ptr<FileSlot>& SlotEntry(int number) { return CurrentMachine().files->slots[number]; }

void CheckNumberRange(int number, SourceLocation where = SourceLocation::current()) {
  if (number < 1 || number > kMaxFileNumber) {
    RaiseError(kBadFileNumber, "file number " + std::to_string(number) + " is outside 1 to 255", where);
  }
}

// A file over the size limit (RLIMIT_FSIZE) must fail its write as a full disk
// does, not end the program by the signal the host sends by default.
void IgnoreFileSizeSignal() {
  static const bool ignored = [] {
    signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

bool IsReadOnly(const struct stat& info) { return IsReadOnlyMode(info.st_mode); }

[[noreturn]] void RaiseReadOnly(const std::string& hostPath,
                                SourceLocation where = SourceLocation::current()) {
  RaiseError(kPathFileAccess, hostPath + " is read-only; make it writable and run the program again", where);
}

[[noreturn]] void RaiseDirectory(const std::string& hostPath,
                                 SourceLocation where = SourceLocation::current()) {
  RaiseError(kPathFileAccess, hostPath + " is a directory, not a file", where);
}

struct stat StatOpen(int descriptor, const std::string& hostPath) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) {
    const int hostError = errno;
    close(descriptor);
    RaiseHostError(hostError, hostPath, "open");
  }
  return info;
}

// Opens an existing file, else creates it; `created` tells which. -1 with errno on failure.
int OpenOrCreate(const std::string& hostPath, int access, mode_t createMode, bool& created) {
  for (;;) {
    int descriptor = open(hostPath.c_str(), access | O_CLOEXEC);
    if (descriptor >= 0 || errno != ENOENT) {
      created = false;
      return descriptor;
    }
    descriptor = open(hostPath.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (descriptor >= 0 || errno != EEXIST) {
      created = descriptor >= 0;
      return descriptor;
    }
    // Someone created it in between: open it as an existing file.
  }
}

bool IsRefusal(int hostError) { return hostError == EACCES || hostError == EPERM || hostError == EROFS; }

void OpenForReading(FileSlot& slot) {
  slot.descriptor = open(slot.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (slot.descriptor < 0) RaiseHostError(errno, slot.hostPath, "open");
  if (S_ISDIR(StatOpen(slot.descriptor, slot.hostPath).st_mode)) {
    close(slot.descriptor);
    RaiseDirectory(slot.hostPath);
  }
  slot.canRead = true;
}

// Output and append: an existing read-only file is refused before it is emptied.
void OpenForWriting(FileSlot& slot, mode_t createMode, bool emptied) {
  bool created = false;
  slot.descriptor = OpenOrCreate(slot.hostPath, O_WRONLY, createMode, created);
  if (slot.descriptor < 0) RaiseHostError(errno, slot.hostPath, "open");
  const struct stat info = StatOpen(slot.descriptor, slot.hostPath);
  if (!created && IsReadOnly(info)) {
    close(slot.descriptor);
    RaiseReadOnly(slot.hostPath);
  }
  if (emptied && !created && S_ISREG(info.st_mode) && ftruncate(slot.descriptor, 0) != 0) {
    const int hostError = errno;
    close(slot.descriptor);
    RaiseHostError(hostError, slot.hostPath, "empty");
  }
  slot.canWrite = true;
  slot.position = emptied ? 0 : info.st_size;
}

// Binary: read-write, else write-only, else read-only, as far as the host and
// the read-only attribute allow.
void OpenForBinary(FileSlot& slot, mode_t createMode) {
  bool created = false;
  int firstError = 0;
  for (const int access : {O_RDWR, O_WRONLY}) {
    slot.descriptor = OpenOrCreate(slot.hostPath, access, createMode, created);
    if (slot.descriptor < 0) {
      if (!IsRefusal(errno)) RaiseHostError(errno, slot.hostPath, "open");
      if (firstError == 0) firstError = errno;
      continue;
    }
    if (!created && IsReadOnly(StatOpen(slot.descriptor, slot.hostPath))) {
      close(slot.descriptor);
      slot.descriptor = -1;
      break;
    }
    slot.canRead = access == O_RDWR;
    slot.canWrite = true;
    return;
  }
  slot.descriptor = open(slot.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (slot.descriptor < 0) RaiseHostError(firstError != 0 ? firstError : errno, slot.hostPath, "open");
  if (S_ISDIR(StatOpen(slot.descriptor, slot.hostPath).st_mode)) {
    close(slot.descriptor);
    RaiseDirectory(slot.hostPath);
  }
  slot.canRead = true;
}

std::unique_ptr<FileSlot> NewSlot(int number, SourceLocation where) {
  CheckNumberRange(number, where);
  if (SlotEntry(number)) {
    RaiseError(kBadFileNumber, "file number " + std::to_string(number) + " is already open", where);
  }
  IgnoreFileSizeSignal();
  return std::make_unique<FileSlot>();
}

std::string DirectoryOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1);
}

// Creates a new, unused file beside hostPath; the umask applies as to any new file.
int CreateTemporaryBeside(const std::string& hostPath, mode_t createMode, std::string& temporaryPath) {
  // Unique within this run; a name left behind by an earlier run is skipped.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    temporaryPath =
        DirectoryOf(hostPath) + ".qel-replace-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    const int descriptor = open(temporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  errno = EEXIST;
  return -1;
}

// Closes the descriptor and removes a replacement's temporary file; a write
// still waiting in the buffer is stored first (and its failure raised after
// the file is closed).
void CloseSlot(FileSlot& slot) {
  std::optional<RuntimeError> failure;
  if (slot.temporaryPath.empty()) {
    try {
      FlushSlot(slot);
    } catch (const RuntimeError& error) {
      failure = error;
    }
  }
  if (slot.descriptor >= 0) close(slot.descriptor);
  slot.descriptor = -1;
  if (!slot.temporaryPath.empty()) unlink(slot.temporaryPath.c_str());
  if (failure) throw *failure;
}

std::unique_ptr<FileSlot> TakeReplacement(int number, std::string_view operation) {
  FileSlot& slot = OpenSlot(number);
  if (!slot.replacement) {
    RaiseError(kBadFileMode, "file number " + std::to_string(number) +
                                 " is not a replacement file; it cannot be " + std::string(operation));
  }
  return std::move(SlotEntry(number));
}

}  // namespace

FileSlot& OpenSlot(int number) {
  CheckNumberRange(number);
  const std::unique_ptr<FileSlot>& slot = SlotEntry(number);
  if (!slot) RaiseError(kBadFileNumber, "file number " + std::to_string(number) + " is not open");
  return *slot;
}

void FlushAllFiles() {
  for (std::unique_ptr<FileSlot>& slot : CurrentMachine().files->slots) {
    if (slot) FlushSlot(*slot);
  }
}

int FreeFileNumber() {
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    if (!SlotEntry(number)) return number;
  }
  RaiseError(kBadFileNumber, "all 255 file numbers are in use; close a file first");
}

void OpenFile(std::string_view name, FileMode mode, int number) {
  std::unique_ptr<FileSlot> slot = NewSlot(number, SourceLocation::current());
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
  CheckNumberRange(number);
  std::unique_ptr<FileSlot> slot = std::move(SlotEntry(number));
  if (slot) CloseSlot(*slot);
}

void CloseAllFiles() {
  for (std::unique_ptr<FileSlot>& entry : CurrentMachine().files->slots) {
    std::unique_ptr<FileSlot> slot = std::move(entry);
    if (!slot) continue;
    try {
      CloseSlot(*slot);
    } catch (const RuntimeError&) {
      // The end of a run, or the clean-up after a failure: nobody is left to
      // tell. Files that must be whole are closed one by one with CloseFile.
    }
  }
}

void OpenReplacement(std::string_view name, int number) {
  std::unique_ptr<FileSlot> slot = NewSlot(number, SourceLocation::current());
  const HostName host = ResolveDosName(name);
  slot->mode = FileMode::kBinary;
  slot->replacement = true;
  slot->dosName = std::string(name);
  slot->hostPath = host.path;
  slot->canRead = true;
  slot->canWrite = true;
  if (host.nullDevice) {
    slot->nullDevice = true;
    SlotEntry(number) = std::move(slot);
    return;
  }
  if (!host.path.empty() && host.path.back() == '/') RaiseDirectory(host.path);
  struct stat info {};
  if (stat(host.path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) RaiseDirectory(host.path);
    if (IsReadOnly(info)) RaiseReadOnly(host.path);
  } else if (const int hostError = errno; hostError != ENOENT || !ParentDirectoryExists(host.path)) {
    RaiseHostError(hostError, host.path, "replace");
  }
  slot->descriptor = CreateTemporaryBeside(host.path, CreationMode(name), slot->temporaryPath);
  if (slot->descriptor < 0) RaiseHostError(errno, host.path, "make a temporary file to replace");
  SlotEntry(number) = std::move(slot);
}

void CommitReplacement(int number) {
  std::unique_ptr<FileSlot> slot = TakeReplacement(number, "committed");
  if (slot->nullDevice) return;
  try {
    FlushSlot(*slot);
    // Matched again: an entry that differs only in case may have appeared since the open.
    const HostName host = ResolveDosName(slot->dosName);
    struct stat info {};
    if (stat(host.path.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) RaiseDirectory(host.path);
      if (IsReadOnly(info)) RaiseReadOnly(host.path);
    }
    if (close(slot->descriptor) != 0) {
      slot->descriptor = -1;
      RaiseHostError(errno, slot->temporaryPath, "finish writing");
    }
    slot->descriptor = -1;
    if (rename(slot->temporaryPath.c_str(), host.path.c_str()) != 0) {
      RaiseHostError(errno, host.path, "put the new file in place of");
    }
  } catch (const RuntimeError&) {
    CloseSlot(*slot);  // removes the temporary file; the old file stays as it was
    throw;
  }
}

void AbandonReplacement(int number) { CloseSlot(*TakeReplacement(number, "abandoned")); }

}  // namespace qel
