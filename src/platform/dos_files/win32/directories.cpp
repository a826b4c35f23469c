// The directory services' calls into Windows (host_files.h): listing,
// deleting and making entries through the system's wide calls.
#include <windows.h>

#include "platform/dos_files/host_files.h"
#include "platform/dos_files/win32/windows_names.h"
#include "platform/errors/run_time_error.h"

namespace qel {

bool HostIsDirectory(const std::string& hostPath) {
  return win32::IsDirectoryAttributes(win32::AttributesOf(win32::HostWidePath(hostPath)));
}

// A directory counts as an entry just as a file does.
bool HostEntryExists(const std::string& hostPath) {
  return win32::AttributesOf(win32::HostWidePath(hostPath)) != INVALID_FILE_ATTRIBUTES;
}

// The asterisk goes straight after the wide path with no separator added here. Names come back in
// the system's order and unfiltered, so "." and ".." are among them where Windows reports them.
std::vector<std::string> HostDirectoryEntries(const std::string& hostDirectory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((win32::HostWidePath(hostDirectory) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Nothing matching the pattern is an empty listing, not an error.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return names;
    win32::RaiseWindowsError(error, hostDirectory, "read the directory", ErrorSite::kListDirectory);
  }
  // The first call has already filled in an entry, so it is stored before the next one is asked
  // for.
  do {
    names.push_back(win32::WideToUtf8(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool HostIsReadOnlyToDelete(const std::string& hostPath) {
  return win32::IsReadOnlyAttributes(win32::AttributesOf(win32::HostWidePath(hostPath)));
}

// DeleteFileW refuses directories and read-only files, and the refusal is raised.
void HostDeleteFile(const std::string& hostPath) {
  if (!DeleteFileW(win32::HostWidePath(hostPath).c_str())) {
    win32::RaiseWindowsError(GetLastError(), hostPath, "delete", ErrorSite::kDelete);
  }
}

// Only the last level is made: a missing parent or an existing entry is an error.
void HostMakeDirectory(const std::string& hostPath) {
  if (!CreateDirectoryW(win32::HostWidePath(hostPath).c_str(), nullptr)) {
    win32::RaiseWindowsError(GetLastError(), hostPath, "make the directory", ErrorSite::kMakeDirectory);
  }
}

}  // namespace qel
