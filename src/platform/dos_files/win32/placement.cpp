// The looks before an upgrade on Windows: the entry's attributes for what
// stands at a name and whether it is read-only, an open that asks for the
// access a replacement needs for files in use or refused by their access
// list, and the free space the caller's quota leaves.
#include "platform/dos_files/placement.h"

#include <windows.h>

#include <string>

#include "platform/dos_files/host_names.h"
#include "platform/dos_files/win32/windows_names.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

std::optional<std::wstring> WidePathOf(std::string_view dosName) {
  if (dosName.empty()) return std::wstring(L".");
  try {
    const HostName host = ResolveDosName(dosName);
    if (host.nullDevice) return std::nullopt;
    return win32::Utf8ToWide(host.path);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

// The refusal of the regular file at path with these attributes.
ReplaceRefusal RefusalOf(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ReplaceRefusal::kReadOnly;
  // The replacement deletes the old file by renaming over it: it needs
  // delete access, and every other open of the file must share it.
  HANDLE file = CreateFileW(path.c_str(), DELETE | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return ReplaceRefusal::kNone;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return ReplaceRefusal::kInUse;
  if (error == ERROR_ACCESS_DENIED) return ReplaceRefusal::kNotWritable;
  return ReplaceRefusal::kNone;
}

}  // namespace

NameLook LookAtName(std::string_view dosName) {
  const std::optional<std::wstring> path = WidePathOf(dosName);
  if (!path) return {EntryKind::kOther, false};
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path->c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return {missing ? EntryKind::kNothing : EntryKind::kOther, false};
  }
  const DWORD attributes = data.dwFileAttributes;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return {EntryKind::kOther, link};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {EntryKind::kDirectory, link};
  const auto bytes = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  if (link) return {EntryKind::kFile, true};
  return {EntryKind::kFile, false, bytes, RefusalOf(*path, attributes)};
}

bool CanMakeEntriesIn(std::string_view dosDirectory) {
  const std::optional<std::wstring> path = WidePathOf(dosDirectory);
  if (!path) return false;
  // An access list is the system's to judge: a probe file that goes again
  // when its handle closes asks it directly.
  std::wstring probe = *path;
  if (!probe.empty() && probe.back() != L'\\' && probe.back() != L'/') probe += L'\\';
  probe += L"upgr62-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  return true;
}

std::optional<DiskRoom> RoomOnDisk(std::string_view dosDirectory) {
  const std::optional<std::wstring> path = WidePathOf(dosDirectory);
  if (!path) return std::nullopt;
  ULARGE_INTEGER freeToCaller{};
  if (!GetDiskFreeSpaceExW(path->c_str(), &freeToCaller, nullptr, nullptr)) return std::nullopt;
  // The cluster is the unit of room; the call wants the volume's root, and
  // 4 KiB, the NTFS default, stands in where it cannot tell.
  std::int64_t cluster = 4096;
  wchar_t root[MAX_PATH] = {};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (GetVolumePathNameW(path->c_str(), root, MAX_PATH) &&
      GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    cluster = static_cast<std::int64_t>(sectorsPerCluster) * bytesPerSector;
  }
  return DiskRoom{static_cast<std::int64_t>(freeToCaller.QuadPart), cluster};
}

}  // namespace qel
