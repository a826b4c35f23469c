// File numbers on Windows: opening, closing, replacing, reading and writing
// files through the system's wide calls.
#include "platform/dos_files/files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/dos_files/dos_file_rules.h"
#include "platform/dos_files/product_lock.h"
#include "platform/dos_files/win32/file_table.h"
#include "platform/dos_files/win32/host_names.h"
#include "platform/dos_files/win32/temporaries.h"
#include "platform/run/machine.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

using win32::RaiseWindowsError;

// Hands out the table's own entry, so callers can test it, fill it, move the slot out or reset it.
// The index is not checked here: a number from outside must pass CheckNumberRange first.
std::unique_ptr<FileSlot>& SlotEntry(int number) { return CurrentMachine().files.slots[number]; }

// Number 0 is refused although the array has an entry for it; the highest number, 255, is the last
// of its 256 entries.
void CheckNumberRange(int number, ErrorSite site) {
  if (number < 1 || number > kMaxFileNumber) {
    RaiseError(kBadFileNumber, site, "file number " + std::to_string(number) + " is outside 1 to 255");
  }
}

[[noreturn]] void RaiseReadOnly(const std::string& path, ErrorSite site) {
  RaiseError(kPathFileAccess, site, path + " is read-only; make it writable and run the program again");
}

[[noreturn]] void RaiseDirectory(const std::string& path, ErrorSite site) {
  RaiseError(kPathFileAccess, site, path + " is a directory, not a file");
}

// Other programs may read the file meanwhile, and rename or delete it (the
// command interpreter's programs among them), as on DOS.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Failure comes back as INVALID_HANDLE_VALUE, not nullptr. Callers test for it before they store
// the handle, because the slot's destructor closes whatever is not nullptr.
HANDLE OpenHandle(const std::wstring& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Takes no lock on the product directory, as reading changes nothing. The directory test comes
// first because CreateFileW would refuse a directory merely as access denied.
void OpenForReading(FileSlot& slot) {
  if (win32::IsDirectoryAttributes(win32::AttributesOf(slot.widePath))) {
    RaiseDirectory(slot.hostPath, ErrorSite::kReadDirectory);
  }
  HANDLE handle = OpenHandle(slot.widePath, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) RaiseWindowsError(GetLastError(), slot.hostPath, "open", ErrorSite::kOpenForReading);
  slot.handle = handle;
  slot.canRead = true;
}

// Output and append: an existing read-only file is refused before it is emptied.
void OpenForWriting(FileSlot& slot, bool emptied) {
  // The lock has to come before the open, which may already create or empty the file.
  HoldProductDirectory();
  const std::uint32_t attributes = win32::AttributesOf(slot.widePath);
  if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot.hostPath, ErrorSite::kWriteDirectory);
  if (win32::IsReadOnlyAttributes(attributes)) RaiseReadOnly(slot.hostPath, ErrorSite::kWriteReadOnly);
  // CREATE_ALWAYS empties an existing file, while OPEN_ALWAYS keeps its contents; both create a
  // missing one.
  HANDLE handle = OpenHandle(slot.widePath, GENERIC_WRITE, emptied ? CREATE_ALWAYS : OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) RaiseWindowsError(GetLastError(), slot.hostPath, "open", ErrorSite::kOpenForWriting);
  slot.handle = handle;
  slot.canWrite = true;
  LARGE_INTEGER size{};
  // Writes go to slot.position and not to the handle's own pointer, so append must begin at the
  // present length: 1200 for a file of 1200 bytes, 0 for output.
  slot.position = !emptied && GetFileSizeEx(handle, &size) ? size.QuadPart : 0;
}

// Binary: read-write, else write-only, else read-only, as far as the system
// and the read-only attribute allow.
void OpenForBinary(FileSlot& slot) {
  HoldProductDirectory();
  const std::uint32_t attributes = win32::AttributesOf(slot.widePath);
  if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot.hostPath, ErrorSite::kBinaryDirectory);
  DWORD firstError = 0;
  if (!win32::IsReadOnlyAttributes(attributes)) {
    // Only a denied access leads on to the next, weaker attempt; another error is raised at once.
    // OPEN_ALWAYS creates a missing file here.
    for (const DWORD access : {GENERIC_READ | GENERIC_WRITE, DWORD{GENERIC_WRITE}}) {
      HANDLE handle = OpenHandle(slot.widePath, access, OPEN_ALWAYS);
      if (handle != INVALID_HANDLE_VALUE) {
        slot.handle = handle;
        slot.canRead = (access & GENERIC_READ) != 0;
        slot.canWrite = true;
        return;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_ACCESS_DENIED) RaiseWindowsError(error, slot.hostPath, "open", ErrorSite::kOpenForBinary);
      // The first refusal is kept for the message, since the later attempts may fail for a reason
      // that says less about the file.
      if (firstError == 0) firstError = error;
    }
  }
  // The last resort must find an existing file, as creating one only to read it would serve
  // nothing. canWrite stays false, so BinarySlot refuses later writes to this number.
  HANDLE handle = OpenHandle(slot.widePath, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    RaiseWindowsError(firstError != 0 ? firstError : GetLastError(), slot.hostPath, "open",
                      ErrorSite::kOpenBinaryReadOnly);
  }
  slot.handle = handle;
  slot.canRead = true;
}

// The new slot is not in the table yet. The caller enters it once the open has succeeded, so an
// error on the way destroys the slot and leaves the number free.
std::unique_ptr<FileSlot> NewSlot(int number, ErrorSite rangeSite, ErrorSite openSite) {
  CheckNumberRange(number, rangeSite);
  if (SlotEntry(number)) {
    RaiseError(kBadFileNumber, openSite, "file number " + std::to_string(number) + " is already open");
  }
  return std::make_unique<FileSlot>();
}

// For NUL only the flag is set and the handle stays nullptr, so code that calls the system with
// the handle has to test nullDevice first.
void FillSlot(FileSlot& slot, std::string_view name, FileMode mode) {
  const win32::WindowsName host = win32::ResolveDosName(name);
  slot.mode = mode;
  slot.hostPath = host.utf8;
  slot.widePath = host.path;
  slot.nullDevice = host.nullDevice;
}

// A read or write at a file offset, the position of the handle aside.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  // The offset is split into two 32-bit halves: 5 GiB, 0x140000000, becomes Offset 0x40000000 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The system takes a 32-bit count, so a call is limited to 1 GiB and the loops of the callers do
// the rest: 3 GiB takes at least three turns.
DWORD ChunkOf(std::size_t left) { return static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30)); }

// Reads at an offset, as many bytes as the file holds there.
std::size_t HostReadAt(FileSlot& slot, std::uint8_t* into, std::size_t count, std::int64_t offset) {
  if (slot.nullDevice) return 0;
  std::size_t done = 0;
  while (done < count) {
    // The offset moves on with what has been read, so a short read is continued where it stopped.
    OVERLAPPED at = At(static_cast<std::uint64_t>(offset) + done);
    DWORD got = 0;
    if (!ReadFile(slot.handle, into + done, ChunkOf(count - done), &got, &at)) {
      const DWORD error = GetLastError();
      // With an explicit offset, ReadFile reports the end of the file as this error and not as a
      // successful read of zero bytes. It ends the loop and the bytes read so far count.
      if (error == ERROR_HANDLE_EOF) break;
      RaiseWindowsError(error, slot.hostPath, "read from", ErrorSite::kHostRead);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void HostWriteAt(FileSlot& slot, const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  slot.bufferFilled = 0;  // what was read ahead may be overwritten now
  if (slot.nullDevice) return;
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(static_cast<std::uint64_t>(offset) + done);
    DWORD wrote = 0;
    if (!WriteFile(slot.handle, bytes + done, ChunkOf(count - done), &wrote, &at)) {
      const DWORD error = GetLastError();
      // A full disk leaves the loop for the common error below, which also covers a write that
      // took no bytes without reporting an error.
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) break;
      RaiseWindowsError(error, slot.hostPath, "write to", ErrorSite::kHostWrite);
    }
    if (wrote == 0) break;
    done += wrote;
  }
  // What was written before the disk filled up stays in the file. The caller's position does not
  // move, because it is advanced only after this function returns.
  if (done < count) {
    RaiseError(kDiskFull, ErrorSite::kHostWriteShort,
               "the disk took fewer bytes than written to " + slot.hostPath + "; free some space and run the program again");
  }
}

// Returns fewer bytes than asked only at the end of the file, and leaves slot.position to the
// caller. With the buffer holding bytes 0 to 65535, a read of 100 bytes at 65500 takes 36 from it,
// refills it at 65536 and takes the other 64 from there.
std::size_t ReadAt(FileSlot& slot, std::span<std::uint8_t> into, std::int64_t offset) {
  std::size_t done = 0;
  while (done < into.size()) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t remaining = into.size() - done;
    const std::int64_t bufferEnd = slot.bufferStart + static_cast<std::int64_t>(slot.bufferFilled);
    if (slot.bufferFilled > 0 && at >= slot.bufferStart && at < bufferEnd) {
      const auto from = static_cast<std::size_t>(at - slot.bufferStart);
      const std::size_t count = std::min(remaining, slot.bufferFilled - from);
      std::memcpy(into.data() + done, slot.buffer.data() + from, count);
      done += count;
      continue;
    }
    // A remainder of a whole buffer or more goes straight to the caller's memory, which saves a
    // copy. The buffer keeps its old range, which is still valid for later reads.
    if (remaining >= kFileBufferBytes) return done + HostReadAt(slot, into.data() + done, remaining, at);
    slot.buffer.resize(kFileBufferBytes);
    slot.bufferStart = at;
    slot.bufferFilled = HostReadAt(slot, slot.buffer.data(), kFileBufferBytes, at);
    // An empty refill means the end of the file; without this test the loop would never finish.
    if (slot.bufferFilled == 0) break;
  }
  return done;
}

// Returns the next byte as 0 to 255, or -1 at the end, and does not move the position. Reading
// byte by byte stays cheap because ReadAt serves it from the buffer.
int PeekByte(FileSlot& slot) {
  std::uint8_t byte = 0;
  return ReadAt(slot, std::span(&byte, 1), slot.position) == 1 ? byte : -1;
}

// Asks the system each time, so bytes written through this number are counted at once.
std::int64_t HostLength(FileSlot& slot) {
  if (slot.nullDevice) return 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(slot.handle, &size)) {
    RaiseWindowsError(GetLastError(), slot.hostPath, "read the length of", ErrorSite::kHostLength);
  }
  return size.QuadPart;
}

[[noreturn]] void RaiseWrongMode(int number, std::string_view operation, ErrorSite site) {
  RaiseError(kBadFileMode, site,
             "file number " + std::to_string(number) + " is not open in a mode that allows " + std::string(operation));
}

FileSlot& BinarySlot(int number, bool forWriting) {
  FileSlot& slot = OpenSlot(number);
  if (!IsBinary(slot.mode)) {
    RaiseWrongMode(number, forWriting ? "binary writes" : "binary reads", ErrorSite::kBinaryWrongMode);
  }
  // The mode alone is not enough: OpenForBinary may have obtained only one of the two rights.
  if (forWriting ? !slot.canWrite : !slot.canRead) {
    RaiseError(kPathFileAccess, ErrorSite::kBinaryNotPermitted,
               "file number " + std::to_string(number) + " was opened without permission to " +
                   (forWriting ? "write" : "read") + "; make the file writable or open it for reading only");
  }
  return slot;
}

// The process number keeps simultaneous runs apart and the counter keeps the replacements of one
// run apart: the second one in process 4120 ends in "4120-2". The name lies in the target's own
// directory, so the commit can be a rename and needs no copying.
std::wstring TemporaryBeside(const std::wstring& path) {
  static unsigned counter = 0;
  return win32::DirectoryOf(path) + std::wstring(win32::kTemporaryPrefix) + std::to_wstring(GetCurrentProcessId()) +
         L"-" + std::to_wstring(++counter);
}

// A run that was killed while it wrote left its temporary beside the file;
// the first replacement in a directory in a later run removes such leftovers.
void RemoveTemporariesOfGoneRuns(const std::wstring& path) {
  const std::wstring directory = win32::DirectoryOf(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(directory.empty() ? L"." : directory.c_str(), static_cast<DWORD>(full.size()),
                                  full.data(), nullptr);
  // When the buffer is too small the call returns the size it needs, including the terminating
  // null; otherwise it returns the length without it. Hence the second call with that size, and
  // the cut to the final length after it.
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(directory.empty() ? L"." : directory.c_str(), length, full.data(), nullptr);
  }
  full.resize(length);
  // Upper case makes different spellings of one directory the same entry in the set.
  CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  // An insert that adds nothing means this run has tidied the directory already.
  if (!CurrentMachine().files.tidiedDirectories.insert(full).second) return;
  win32::RemoveStaleTemporaries(directory);
}

}  // namespace

// Closing, abandoning, a failed commit and a failed open all give up a replacement through this
// destructor, so none of them needs a clean-up of its own.
FileSlot::~FileSlot() {
  // The mark first, while the temporary is held: a marked file nobody holds
  // is a leftover to everybody else.
  if (marked) win32::UnmarkTemporary(temporaryPath);
  // Closed before the delete, since a deleted file goes away only when its last handle is closed.
  if (handle != nullptr) CloseHandle(handle);
  // CommitReplacement clears temporaryPath after the move, so a committed file is not touched
  // here.
  if (replacement && !temporaryPath.empty()) DeleteFileW(temporaryPath.c_str());
}

// The reference holds only until the number is closed, abandoned or committed.
FileSlot& OpenSlot(int number) {
  CheckNumberRange(number, ErrorSite::kSlotNumberRange);
  const std::unique_ptr<FileSlot>& slot = SlotEntry(number);
  if (!slot) RaiseError(kBadFileNumber, ErrorSite::kSlotNotOpen, "file number " + std::to_string(number) + " is not open");
  return *slot;
}

// Only the read-ahead is dropped, so the next read asks the system again. Positions stay, and
// there are no held-back writes to send.
void FlushAllFiles() {
  for (std::unique_ptr<FileSlot>& slot : CurrentMachine().files.slots) {
    if (slot) slot->bufferFilled = 0;
  }
}

// Gives the lowest free number but does not reserve it: a second call before an open returns the
// same one.
int FreeFileNumber() {
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    if (!SlotEntry(number)) return number;
  }
  RaiseError(kBadFileNumber, ErrorSite::kNoFreeFileNumber, "all 255 file numbers are in use; close a file first");
}

void OpenFile(std::string_view name, FileMode mode, int number) {
  std::unique_ptr<FileSlot> slot = NewSlot(number, ErrorSite::kOpenNumberRange, ErrorSite::kOpenNumberInUse);
  FillSlot(*slot, name, mode);
  if (slot->nullDevice) {
    // NUL has no handle to try, so the rights follow from the mode alone; binary mode gets both.
    slot->canRead = mode != FileMode::kOutput && mode != FileMode::kAppend;
    slot->canWrite = mode != FileMode::kInput && mode != FileMode::kBinaryReadOnly;
  } else {
    switch (mode) {
      case FileMode::kInput:
      case FileMode::kBinaryReadOnly:
        OpenForReading(*slot);
        break;
      case FileMode::kOutput:
        OpenForWriting(*slot, true);
        break;
      case FileMode::kAppend:
        OpenForWriting(*slot, false);
        break;
      case FileMode::kBinary:
        OpenForBinary(*slot);
        break;
    }
  }
  // Entered last, when the open can no longer fail.
  SlotEntry(number) = std::move(slot);
}

// Closing a number that is not open does nothing. Closing a replacement that was not committed
// discards it and leaves the old file as it was.
void CloseFile(int number) {
  CheckNumberRange(number, ErrorSite::kCloseNumberRange);
  SlotEntry(number).reset();
}

void CloseAllFiles() {
  for (std::unique_ptr<FileSlot>& entry : CurrentMachine().files.slots) entry.reset();
}

std::string ReadLine(int number) {
  FileSlot& slot = OpenSlot(number);
  if (slot.mode != FileMode::kInput) RaiseWrongMode(number, "line reads", ErrorSite::kLineReadWrongMode);
  if (EndsText(PeekByte(slot))) {
    RaiseError(kInputPastEnd, ErrorSite::kLineReadPastEnd,
               "read past the end of " + slot.hostPath + "; the file is shorter than expected");
  }
  // The peek looks wherever slot.position stands, and that same field is handed over with it, so
  // moving the position brings the next byte into view.
  return TakeTextLine([&slot] { return PeekByte(slot); }, slot.position);
}

// Text input ends where its next byte says so, binary files by length: with 10 bytes, position 9
// is not the end and position 10 is. Output and append have no such test and raise an error.
bool AtEndOfFile(int number) {
  FileSlot& slot = OpenSlot(number);
  if (slot.mode == FileMode::kInput) {
    return EndsText(PeekByte(slot));
  }
  if (IsBinary(slot.mode)) return slot.position >= HostLength(slot);
  RaiseWrongMode(number, "an end-of-file test", ErrorSite::kEndOfFileWrongMode);
}

// The bytes go out as they are, with no translation of line ends, which is why WriteLineEnd sends
// both characters itself.
void WriteText(int number, std::string_view text) {
  FileSlot& slot = OpenSlot(number);
  if (!IsTextOutput(slot.mode)) RaiseWrongMode(number, "text writes", ErrorSite::kTextWriteWrongMode);
  HostWriteAt(slot, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), slot.position);
  slot.position += static_cast<std::int64_t>(text.size());
}

void WriteLineEnd(int number) { WriteText(number, "\r\n"); }

// A read beyond the end is no error: the missing bytes become zeros and the position still moves
// by the full size. Reading 8 bytes at position 6 of a 10-byte file gives 4 bytes and 4 zeros and
// leaves the position at 14.
void ReadBytes(int number, std::span<std::uint8_t> into) {
  FileSlot& slot = BinarySlot(number, false);
  const std::size_t got = ReadAt(slot, into, slot.position);
  std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), std::uint8_t{0});
  slot.position += static_cast<std::int64_t>(into.size());
}

void WriteBytes(int number, std::span<const std::uint8_t> bytes) {
  FileSlot& slot = BinarySlot(number, true);
  HostWriteAt(slot, bytes.data(), bytes.size(), slot.position);
  slot.position += static_cast<std::int64_t>(bytes.size());
}

// Makes no system call, and a position beyond the end is accepted. The read-ahead can stay, since
// ReadAt checks its range against the offset.
void SetPosition(int number, std::int64_t position) {
  FileSlot& slot = OpenSlot(number);
  if (position < 0) {
    RaiseError(kBadPosition, ErrorSite::kNegativePosition,
               "file position " + std::to_string(position) + " is before the first byte");
  }
  slot.position = position;
}

std::int64_t FilePosition(int number) { return OpenSlot(number).position; }

std::int64_t FileLength(int number) { return HostLength(OpenSlot(number)); }

void SetHostCopyEnabled(bool enabled) { CurrentMachine().hostCopyEnabled = enabled; }

// Windows copies whole files only: the callers copy through their own buffer.
std::int64_t CopyBetweenFiles(int from, int to, std::int64_t count) {
  // Called for their checks alone, so a wrong number, mode or permission is reported here as it
  // would be by a real copy.
  BinarySlot(from, false);
  BinarySlot(to, true);
  if (count < 0) RaiseError(kIllegalFunctionCall, ErrorSite::kNegativeCopy, "a copy of " + std::to_string(count) + " bytes");
  // Zero tells the caller that nothing was copied; neither position has moved.
  return 0;
}

void OpenReplacement(std::string_view name, int number) {
  std::unique_ptr<FileSlot> slot = NewSlot(number, ErrorSite::kReplaceNumberRange, ErrorSite::kReplaceNumberInUse);
  FillSlot(*slot, name, FileMode::kBinary);
  slot->replacement = true;
  slot->canRead = true;
  slot->canWrite = true;
  if (slot->nullDevice) {  // nothing to write, nothing to put in place
    SlotEntry(number) = std::move(slot);
    return;
  }
  // A name that ends in a backslash has no file part to put in place, so it is refused before the
  // lock is taken.
  if (!slot->widePath.empty() && (slot->widePath.back() == L'\\')) {
    RaiseDirectory(slot->hostPath, ErrorSite::kReplaceNamesDirectory);
  }
  HoldProductDirectory();
  const std::uint32_t attributes = win32::AttributesOf(slot->widePath);
  if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot->hostPath, ErrorSite::kReplaceDirectory);
  if (win32::IsReadOnlyAttributes(attributes)) RaiseReadOnly(slot->hostPath, ErrorSite::kReplaceReadOnly);
  // Runs under the lock and after the refusals above, and before this slot makes its own
  // temporary.
  RemoveTemporariesOfGoneRuns(slot->widePath);
  slot->temporaryPath = TemporaryBeside(slot->widePath);
  HANDLE handle = win32::CreateTemporary(slot->temporaryPath);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The error code is saved first. The path is cleared so that the destructor does not delete a
    // file this slot did not make.
    slot->temporaryPath.clear();
    RaiseWindowsError(error, slot->hostPath, "make a temporary file to replace", ErrorSite::kReplaceTemporary);
  }
  slot->handle = handle;
  // A temporary that could not be marked is used all the same; the flag only records whether there
  // is a mark to remove.
  slot->marked = win32::MarkTemporary(handle, slot->temporaryPath);
  SlotEntry(number) = std::move(slot);
}

void CommitReplacement(int number, bool durable) {
  FileSlot& open = OpenSlot(number);
  if (!open.replacement) {
    RaiseError(kBadFileMode, ErrorSite::kCommitNotReplacement,
               "file number " + std::to_string(number) + " is not a replacement file; it cannot be committed");
  }
  // From here the number is free whether the commit succeeds or not. An error on the way destroys
  // the slot, which deletes the temporary and leaves the old file standing.
  std::unique_ptr<FileSlot> slot = std::move(SlotEntry(number));
  if (slot->nullDevice) return;
  // The contents are flushed before the move, so that the final name does not come to stand for
  // data that is not on the disk yet.
  if (durable && !FlushFileBuffers(slot->handle)) {
    RaiseWindowsError(GetLastError(), slot->hostPath, "store on the disk", ErrorSite::kCommitSyncDirectory);
  }
  // The mark stays behind with the temporary's name: the file's new name is no temporary's.
  if (slot->marked) slot->marked = !win32::UnmarkTemporary(slot->temporaryPath);
  CloseHandle(slot->handle);
  // Keeps the destructor from closing the handle a second time.
  slot->handle = nullptr;
  // Looked at again because the target may have changed since OpenReplacement checked it.
  const std::uint32_t attributes = win32::AttributesOf(slot->widePath);
  if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot->hostPath, ErrorSite::kCommitDirectory);
  if (win32::IsReadOnlyAttributes(attributes)) RaiseReadOnly(slot->hostPath, ErrorSite::kCommitReadOnly);
  // A rename keeps attributes, so the temporary's own would otherwise pass to the finished file.
  SetFileAttributesW(slot->temporaryPath.c_str(), FILE_ATTRIBUTE_NORMAL);
  // MoveFileExW replaces the old file in one step; write-through when durable,
  // so that the new name is on the disk when the commit returns.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  if (!MoveFileExW(slot->temporaryPath.c_str(), slot->widePath.c_str(), flags)) {
    RaiseWindowsError(GetLastError(), slot->hostPath, "put the new file in place of", ErrorSite::kCommitRename);
  }
  // The temporary's name no longer exists, and an empty path tells the destructor that there is
  // nothing to delete.
  slot->temporaryPath.clear();
  // A mark that would not go before has come along: it names the temporary, not this file.
  if (slot->marked) win32::UnmarkTemporary(slot->widePath);
  slot->marked = false;
  // A durable commit has been flushed already; the others wait here for MakeWrittenFilesDurable.
  if (!durable) CurrentMachine().files.committedNotDurable.push_back(slot->widePath);
}

void AbandonReplacement(int number) {
  FileSlot& slot = OpenSlot(number);
  if (!slot.replacement) {
    RaiseError(kBadFileMode, ErrorSite::kAbandonNotReplacement,
               "file number " + std::to_string(number) + " is not a replacement file; it cannot be abandoned");
  }
  // The reset does all the work: the destructor closes and deletes the temporary, and the file
  // under the real name was never touched.
  SlotEntry(number).reset();
}

// NUL exists everywhere, and a directory counts as well as a file.
bool NameExists(std::string_view name) {
  const win32::WindowsName host = win32::ResolveDosName(name);
  return host.nullDevice || win32::AttributesOf(host.path) != INVALID_FILE_ATTRIBUTES;
}

// The files this run committed reach the disk one by one (a program without
// administrator rights cannot flush a whole volume). Files that other
// programs wrote, such as the extractor's, reach it as Windows writes its
// cache back.
void MakeWrittenFilesDurable() {
  std::vector<std::wstring>& committed = CurrentMachine().files.committedNotDurable;
  for (const std::wstring& path : committed) {
    // FlushFileBuffers needs a handle with write access, although nothing is written here.
    HANDLE handle = OpenHandle(path, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) continue;  // gone again (deleted by the upgrade itself)
    const bool flushed = FlushFileBuffers(handle) != 0;
    // Read before CloseHandle, which may change the last error.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!flushed) {
      RaiseWindowsError(error, win32::WideToUtf8(path), "store on the disk", ErrorSite::kSyncFileSystem);
    }
  }
  // Reached only when no flush has failed. After an error the list stays whole, and a later call
  // starts again from its first file.
  committed.clear();
}

std::string HostPath(std::string_view name) { return win32::ResolveDosName(name).utf8; }

}  // namespace qel
