// Deleting files by pattern and making directories on Windows.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/dos_text.h"
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/product_lock.h"
#include "platform/dos_files/win32/host_names.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The files (not directories) of the directory that pattern matches, in
// byte order, matched by the program's own DOS rules rather than the
// system's (which also matches the short 8.3 names). Names that start with
// a dot are no DOS files: among them are the temporaries of replacements.
std::vector<std::wstring> MatchingFiles(const std::wstring& directory, std::string_view pattern) {
  std::vector<std::wstring> matches;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((directory + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return matches;
    win32::RaiseWindowsError(error, win32::WideToUtf8(directory), "read the directory", ErrorSite::kListDirectory);
  }
  std::string dosName;
  do {
    const std::wstring name = found.cFileName;
    if (name.starts_with(L'.') || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (Utf8ToCp437(win32::WideToUtf8(name), dosName) && MatchesDosPattern(pattern, dosName)) {
      matches.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace

void DeleteFiles(std::string_view pattern) {
  const DosNameParts parts = SplitDosName(pattern);
  std::wstring directory;
  if (!parts.directory.empty()) {
    const win32::WindowsName host = win32::ResolveDosName(parts.directory);
    directory = host.path;
    if (!win32::IsDirectoryAttributes(win32::AttributesOf(directory))) {
      RaiseError(kPathNotFound, ErrorSite::kDeleteDirectoryMissing,
                 "the directory " + host.utf8 + " of " + Cp437ToUtf8(pattern) + " does not exist");
    }
  }
  if (!parts.file.empty() && !HasWildcards(parts.file) && IsNullDeviceName(parts.file)) {
    RaiseError(kPathFileAccess, ErrorSite::kDeleteNullDevice, "NUL is a device and cannot be deleted");
  }
  const std::vector<std::wstring> matches =
      parts.file.empty() ? std::vector<std::wstring>() : MatchingFiles(directory, parts.file);
  if (matches.empty()) {
    RaiseError(kFileNotFound, ErrorSite::kDeleteNoMatch, "no file matches " + Cp437ToUtf8(pattern));
  }
  // All or nothing: a read-only file among the matches stops the delete before it starts.
  for (const std::wstring& name : matches) {
    if (win32::IsReadOnlyAttributes(win32::AttributesOf(directory + name))) {
      RaiseError(kPathFileAccess, ErrorSite::kDeleteReadOnly,
                 win32::WideToUtf8(directory + name) + " is read-only; make it writable to delete it");
    }
  }
  HoldProductDirectory();
  for (const std::wstring& name : matches) {
    if (!DeleteFileW((directory + name).c_str())) {
      win32::RaiseWindowsError(GetLastError(), win32::WideToUtf8(directory + name), "delete", ErrorSite::kDelete);
    }
  }
}

bool DirectoryExists(std::string_view name) {
  try {
    const win32::WindowsName host = win32::ResolveDosName(name);
    return !host.nullDevice && win32::IsDirectoryAttributes(win32::AttributesOf(host.path));
  } catch (const RuntimeError&) {
    return false;  // a name no directory can have
  }
}

void MakeDirectory(std::string_view name) {
  std::string_view trimmed = name;
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.remove_suffix(1);
  if (trimmed.empty()) RaiseError(kPathNotFound, ErrorSite::kMakeDirectoryNoName, "no directory name was given");
  const win32::WindowsName host = win32::ResolveDosName(trimmed);
  if (host.nullDevice) {
    RaiseError(kPathFileAccess, ErrorSite::kMakeDirectoryNullDevice, "NUL is a device; a directory cannot have its name");
  }
  if (win32::AttributesOf(host.path) != INVALID_FILE_ATTRIBUTES) {
    RaiseError(kPathFileAccess, ErrorSite::kMakeDirectoryExists, host.utf8 + " already exists");
  }
  HoldProductDirectory();
  if (!CreateDirectoryW(host.path.c_str(), nullptr)) {
    win32::RaiseWindowsError(GetLastError(), host.utf8, "make the directory", ErrorSite::kMakeDirectory);
  }
}

}  // namespace qel
