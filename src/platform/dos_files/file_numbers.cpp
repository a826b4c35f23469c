// File numbers: opening, closing and replacing files, the DOS rules of every
// host over the host's calls (host_files.h).
#include "platform/dos_files/files.h"

#include <optional>

#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/file_changes.h"
#include "platform/dos_files/file_table.h"
#include "platform/dos_files/host_files.h"
#include "platform/dos_files/host_names.h"
#include "platform/dos_files/product_lock.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

std::unique_ptr<FileSlot>& SlotEntry(int number) { return CurrentFileTable().slots[number]; }

void CheckNumberRange(int number, ErrorSite site) {
  if (number < 1 || number > kMaxFileNumber) {
    RaiseError(kBadFileNumber, site, "file number " + std::to_string(number) + " is outside 1 to 255");
  }
}

[[noreturn]] void RaiseDirectory(const std::string& hostPath, ErrorSite site) {
  RaiseError(kPathFileAccess, site, hostPath + " is a directory, not a file");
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

}  // namespace

FileSlot::~FileSlot() {
  if (replacement || bufferPending == 0 || !host) return;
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
  for (std::unique_ptr<FileSlot>& slot : CurrentFileTable().slots) {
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
  slot->dosName = std::string(name);
  if (host.nullDevice) {
    slot->nullDevice = true;
    slot->canRead = mode != FileMode::kOutput && mode != FileMode::kAppend;
    slot->canWrite = mode != FileMode::kInput && mode != FileMode::kBinaryReadOnly;
  } else {
    switch (mode) {
      case FileMode::kInput:
      case FileMode::kBinaryReadOnly:
        HostOpenForReading(*slot);
        break;
      case FileMode::kOutput:
        HoldProductDirectory();
        HostOpenForWriting(*slot, true);
        break;
      case FileMode::kAppend:
        HoldProductDirectory();
        HostOpenForWriting(*slot, false);
        break;
      case FileMode::kBinary:
        HoldProductDirectory();
        HostOpenForBinary(*slot);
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
  for (std::unique_ptr<FileSlot>& entry : CurrentFileTable().slots) entry.reset();
}

void OpenReplacement(std::string_view name, int number) {
  std::unique_ptr<FileSlot> slot =
      NewSlot(number, ErrorSite::kReplaceNumberRange, ErrorSite::kReplaceNumberInUse);
  const HostName host = ResolveDosName(name);
  slot->mode = FileMode::kBinary;
  slot->replacement = true;
  slot->dosName = std::string(name);
  slot->hostPath = host.path;
  slot->canRead = true;
  slot->canWrite = true;
  if (host.nullDevice) {  // nothing to write, nothing to put in place
    slot->nullDevice = true;
    SlotEntry(number) = std::move(slot);
    return;
  }
  HoldProductDirectory();
  if (!host.path.empty() && (host.path.back() == '/' || host.path.back() == '\\')) {
    RaiseDirectory(host.path, ErrorSite::kReplaceNamesDirectory);
  }
  if (FileChangesWatched()) slot->replacesEntry = HostEntryExists(host.path);
  HostOpenReplacement(*slot, host);
  SlotEntry(number) = std::move(slot);
}

void CommitReplacement(int number, bool durable) {
  std::unique_ptr<FileSlot> slot = TakeReplacement(number, "committed", ErrorSite::kCommitNotReplacement);
  if (slot->nullDevice) return;
  try {
    FlushSlot(*slot);
    HostCommitReplacement(*slot, durable);
  } catch (const RuntimeError&) {
    CloseSlot(std::move(slot));  // removes the temporary file; the old file stays as it was
    throw;
  }
  TellFileChange(slot->replacesEntry ? FileChange::kReplaced : FileChange::kWritten, slot->hostPath);
}

void AbandonReplacement(int number) {
  CloseSlot(TakeReplacement(number, "abandoned", ErrorSite::kAbandonNotReplacement));
}

bool NameExists(std::string_view name) {
  const HostName host = ResolveDosName(name);
  return host.nullDevice || HostNameExists(host.path);
}

}  // namespace qel
