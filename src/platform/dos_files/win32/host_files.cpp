// The file services' calls into Windows (host_files.h): opening, replacing
// through a marked temporary, reading and writing at an offset, through the
// system's wide calls.
#include "platform/dos_files/host_files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/long_path_form.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/win32/host_file.h"
#include "platform/dos_files/win32/temporaries.h"
#include "platform/dos_files/win32/windows_names.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

using win32::RaiseWindowsError;

[[noreturn]] void RaiseReadOnly(const std::string& path, ErrorSite site) {
  RaiseError(kPathFileAccess, site, path + " is read-only; make it writable and run the program again");
}

[[noreturn]] void RaiseDirectory(const std::string& path, ErrorSite site) {
  RaiseError(kPathFileAccess, site, path + " is a directory, not a file");
}

// Other programs may read the file meanwhile, and rename or delete it (the
// command interpreter's programs among them), as on DOS.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenHandle(const std::wstring& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The slot's host file, its handle still to come.
HostFile& Prepare(FileSlot& slot) {
  slot.host.reset(new HostFile{});
  slot.host->widePath = win32::HostWidePath(slot.hostPath);
  return *slot.host;
}

// A read or write at a file offset, the position of the handle aside.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

// Puts the handle's file pointer at offset, where it is not there already.
// A read or write with an offset of its own (an OVERLAPPED) needs no
// pointer, but the system then posts its completion, which costs Wine a
// call to its server for every read and write; from the pointer it costs
// nothing. False where the handle has no pointer to set.
bool PointAt(HostFile& file, std::int64_t offset) {
  if (file.pointer == offset) return true;
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  file.pointer = SetFilePointerEx(file.handle, to, nullptr, FILE_BEGIN) ? offset : -1;
  return file.pointer == offset;
}

// One ReadFile or WriteFile at offset: from the handle's pointer, or with
// the offset of its own where the handle has no pointer. The pointer is
// known afterwards only where the call went from it and succeeded.
bool ReadAt(HostFile& file, std::int64_t offset, std::uint8_t* into, DWORD count, DWORD& got) {
  if (!PointAt(file, offset)) {
    OVERLAPPED at = At(offset);
    return ReadFile(file.handle, into, count, &got, &at) != 0;
  }
  const bool read = ReadFile(file.handle, into, count, &got, nullptr) != 0;
  file.pointer = read ? offset + got : -1;
  return read;
}

bool WriteAt(HostFile& file, std::int64_t offset, const std::uint8_t* bytes, DWORD count, DWORD& wrote) {
  if (!PointAt(file, offset)) {
    OVERLAPPED at = At(offset);
    return WriteFile(file.handle, bytes, count, &wrote, &at) != 0;
  }
  const bool written = WriteFile(file.handle, bytes, count, &wrote, nullptr) != 0;
  file.pointer = written ? offset + wrote : -1;
  return written;
}

DWORD ChunkOf(std::size_t left) { return static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30)); }

// Why no temporary could be made. When every name tried was taken, the
// hidden files in the way are named, since a listing does not show them.
std::string NoTemporaryDetail(const win32::MadeTemporary& made, const std::string& path) {
  constexpr std::string_view kWhat = "make a temporary file to replace";
  if (made.error != ERROR_FILE_EXISTS && made.error != ERROR_ALREADY_EXISTS) {
    return win32::WindowsErrorDetail(made.error, path, kWhat);
  }
  const std::string inTheWay = win32::WideToUtf8(WithoutLongFormPrefix(made.path));
  const std::string prefix = win32::WideToUtf8(std::wstring(win32::kTemporaryPrefix));
  return "cannot " + std::string(kWhat) + " " + path + ": " + inTheWay + " and the " +
         std::to_string(win32::kTemporaryNameAttempts - 1) +
         " names before it are taken by hidden files; delete the files named " + prefix +
         "* beside it (left by runs that were stopped) and run the program again";
}

// Renames the open file to path (in the long form), replacing what is there
// when replace is set.
bool RenameThroughHandle(HANDLE handle, const std::wstring& path, bool replace) {
  // The system's own form of the path: \\?\ is the Win32 spelling of \??\.
  std::wstring target = path;
  if (target.starts_with(L"\\\\?\\")) target[1] = L'?';
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

// A run that was killed while it wrote left its temporary beside the file;
// the first replacement in a directory in a later run removes such leftovers.
void RemoveTemporariesOfGoneRuns(const std::wstring& path) {
  const std::wstring directory = win32::DirectoryOf(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(directory.empty() ? L"." : directory.c_str(), static_cast<DWORD>(full.size()),
                                  full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(directory.empty() ? L"." : directory.c_str(), length, full.data(), nullptr);
  }
  full.resize(length);
  CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  if (!CurrentHostFileState().tidiedDirectories.insert(full).second) return;
  win32::RemoveStaleTemporaries(directory);
}

}  // namespace

// The mark first, while the temporary is held: a marked file nobody holds
// is a leftover to everybody else.
void HostFileCloser::operator()(HostFile* file) const noexcept {
  if (file->marked) win32::UnmarkTemporary(file->temporaryPath);
  if (file->handle != nullptr) CloseHandle(file->handle);
  if (!file->temporaryPath.empty()) DeleteFileW(file->temporaryPath.c_str());
  delete file;
}

void HostOpenForReading(FileSlot& slot) {
  HostFile& file = Prepare(slot);
  if (win32::IsDirectoryAttributes(win32::AttributesOf(file.widePath))) {
    RaiseDirectory(slot.hostPath, ErrorSite::kReadDirectory);
  }
  HANDLE handle = OpenHandle(file.widePath, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) RaiseWindowsError(GetLastError(), slot.hostPath, "open", ErrorSite::kOpenForReading);
  file.handle = handle;
  slot.canRead = true;
}

void HostOpenForWriting(FileSlot& slot, bool emptied) {
  HostFile& file = Prepare(slot);
  const std::uint32_t attributes = win32::AttributesOf(file.widePath);
  if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot.hostPath, ErrorSite::kWriteDirectory);
  if (win32::IsReadOnlyAttributes(attributes)) RaiseReadOnly(slot.hostPath, ErrorSite::kWriteReadOnly);
  HANDLE handle = OpenHandle(file.widePath, GENERIC_WRITE, emptied ? CREATE_ALWAYS : OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) RaiseWindowsError(GetLastError(), slot.hostPath, "open", ErrorSite::kOpenForWriting);
  file.handle = handle;
  slot.canWrite = true;
  LARGE_INTEGER size{};
  slot.position = !emptied && GetFileSizeEx(handle, &size) ? size.QuadPart : 0;
}

void HostOpenForBinary(FileSlot& slot) {
  HostFile& file = Prepare(slot);
  const std::uint32_t attributes = win32::AttributesOf(file.widePath);
  if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot.hostPath, ErrorSite::kBinaryDirectory);
  DWORD firstError = 0;
  if (!win32::IsReadOnlyAttributes(attributes)) {
    for (const DWORD access : {GENERIC_READ | GENERIC_WRITE, DWORD{GENERIC_WRITE}}) {
      HANDLE handle = OpenHandle(file.widePath, access, OPEN_ALWAYS);
      if (handle != INVALID_HANDLE_VALUE) {
        file.handle = handle;
        slot.canRead = (access & GENERIC_READ) != 0;
        slot.canWrite = true;
        return;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_ACCESS_DENIED) RaiseWindowsError(error, slot.hostPath, "open", ErrorSite::kOpenForBinary);
      if (firstError == 0) firstError = error;
    }
  }
  HANDLE handle = OpenHandle(file.widePath, GENERIC_READ, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    RaiseWindowsError(firstError != 0 ? firstError : GetLastError(), slot.hostPath, "open",
                      ErrorSite::kOpenBinaryReadOnly);
  }
  file.handle = handle;
  slot.canRead = true;
}

void HostOpenReplacement(FileSlot& slot, const HostName& /*host*/) {
  HostFile& file = Prepare(slot);
  const std::uint32_t attributes = win32::AttributesOf(file.widePath);
  if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot.hostPath, ErrorSite::kReplaceDirectory);
  if (win32::IsReadOnlyAttributes(attributes)) RaiseReadOnly(slot.hostPath, ErrorSite::kReplaceReadOnly);
  file.nameWasFree = attributes == INVALID_FILE_ATTRIBUTES;
  RemoveTemporariesOfGoneRuns(file.widePath);
  win32::MadeTemporary made = win32::CreateTemporaryBeside(file.widePath);
  if (made.handle == INVALID_HANDLE_VALUE) {
    RaiseError(win32::ErrorNumberForWindowsError(made.error), ErrorSite::kReplaceTemporary,
               NoTemporaryDetail(made, slot.hostPath));
  }
  file.handle = made.handle;
  file.temporaryPath = std::move(made.path);
  file.marked = win32::MarkTemporary(file.handle, file.temporaryPath);
}

void HostCommitReplacement(FileSlot& slot, bool durable) {
  HostFile& file = *slot.host;
  if (durable && !FlushFileBuffers(file.handle)) {
    RaiseWindowsError(GetLastError(), slot.hostPath, "store on the disk", ErrorSite::kCommitSyncDirectory);
  }
  // The mark stays behind with the temporary's name: the file's new name is no temporary's.
  if (file.marked) file.marked = !win32::UnmarkTemporary(file.temporaryPath);
  // The file is hidden no more under its new name. Through the handle: a
  // call by name costs a look-up of the path and an open of its own.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  const bool shown = SetFileInformationByHandle(file.handle, FileBasicInfo, &basic, sizeof basic) != 0;
  // A file that need not be durable yet takes its name through its own
  // handle, which saves the look-up and the open of the temporary by name
  // that MoveFileExW makes; where that is refused, MoveFileExW tries. A name
  // that was free at the open is taken without replacing anything, so that
  // what stands there now need not be looked at first: a look-up of a new
  // name costs Wine a read of the whole directory. Where something came to
  // stand there meanwhile, that rename is refused and what came is judged
  // as a file that was there is.
  bool renamed = !durable && file.nameWasFree && RenameThroughHandle(file.handle, file.widePath, false);
  if (!renamed) {
    const std::uint32_t attributes = win32::AttributesOf(file.widePath);
    if (win32::IsDirectoryAttributes(attributes)) RaiseDirectory(slot.hostPath, ErrorSite::kCommitDirectory);
    if (win32::IsReadOnlyAttributes(attributes)) RaiseReadOnly(slot.hostPath, ErrorSite::kCommitReadOnly);
    renamed = !durable && RenameThroughHandle(file.handle, file.widePath, true);
  }
  CloseHandle(file.handle);
  file.handle = nullptr;
  if (!renamed) {
    if (!shown) SetFileAttributesW(file.temporaryPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    // MoveFileExW replaces the old file in one step; write-through when
    // durable, so that the new name is on the disk when the commit returns.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(file.temporaryPath.c_str(), file.widePath.c_str(), flags)) {
      RaiseWindowsError(GetLastError(), slot.hostPath, "put the new file in place of", ErrorSite::kCommitRename);
    }
  }
  file.temporaryPath.clear();
  // A mark that would not go before has come along: it names the temporary, not this file.
  if (file.marked) win32::UnmarkTemporary(file.widePath);
  file.marked = false;
  if (!durable) CurrentHostFileState().committedNotDurable.push_back(file.widePath);
}

std::size_t HostReadAt(FileSlot& slot, std::uint8_t* into, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadAt(*slot.host, offset + static_cast<std::int64_t>(done), into + done, ChunkOf(count - done), got)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      RaiseWindowsError(error, slot.hostPath, "read from", ErrorSite::kHostRead);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void HostWriteAt(FileSlot& slot, const std::uint8_t* bytes, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    DWORD wrote = 0;
    if (!WriteAt(*slot.host, offset + static_cast<std::int64_t>(done), bytes + done, ChunkOf(count - done), wrote)) {
      const DWORD error = GetLastError();
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) break;
      RaiseWindowsError(error, slot.hostPath, "write to", ErrorSite::kHostWrite);
    }
    if (wrote == 0) break;
    done += wrote;
  }
  if (done < count) {
    RaiseError(kDiskFull, ErrorSite::kHostWriteShort,
               "the disk took fewer bytes than written to " + slot.hostPath + "; free some space and run the program again");
  }
}

std::int64_t HostLength(FileSlot& slot) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(slot.host->handle, &size)) {
    RaiseWindowsError(GetLastError(), slot.hostPath, "read the length of", ErrorSite::kHostLength);
  }
  return size.QuadPart;
}

// Windows copies whole files only: the copy goes through the shared chunk,
// as on Linux where the kernel cannot copy, so that a record reaches the
// disk in as many writes on either host (one for a small file). Left to the
// callers, its whole blocks would be written apart from its rest.
std::int64_t HostCopyBetween(FileSlot& source, FileSlot& target, std::int64_t count) {
  return CopyThroughChunk(source, target, count);
}

bool HostNameExists(const std::string& hostPath) {
  return win32::AttributesOf(win32::HostWidePath(hostPath)) != INVALID_FILE_ATTRIBUTES;
}

// The files this run committed reach the disk one by one (a program without
// administrator rights cannot flush a whole volume). Files that other
// programs wrote, such as the extractor's, reach it as Windows writes its
// cache back.
void MakeWrittenFilesDurable() {
  std::vector<std::wstring>& committed = CurrentHostFileState().committedNotDurable;
  for (const std::wstring& path : committed) {
    HANDLE handle = OpenHandle(path, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) continue;  // gone again (deleted by the upgrade itself)
    const bool flushed = FlushFileBuffers(handle) != 0;
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!flushed) {
      RaiseWindowsError(error, win32::WideToUtf8(WithoutLongFormPrefix(path)), "store on the disk",
                        ErrorSite::kSyncFileSystem);
    }
  }
  committed.clear();
}

}  // namespace qel
