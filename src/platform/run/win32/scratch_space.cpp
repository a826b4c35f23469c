/*
 * Serves host paths through the wide Windows calls, converting from UTF-8 on the way in and back
 * on the way out. Failure comes back as an empty optional or false, and removal tells nothing.
 * Removing a tree recurses through real directories only, and comparing two files goes through
 * opened handles because the path alone does not tell identity.
 */
#include "platform/run/scratch_space.h"

#include <windows.h>

#include <vector>

#include "platform/dos_files/win32/windows_names.h"

namespace qel {
namespace {

using win32::Utf8ToWide;
using win32::WideToUtf8;

// Empties the directory before removing it, since RemoveDirectoryW takes only an empty one.
// Results are ignored, so an entry that cannot be deleted stays, with the directories above it,
// while the rest still goes.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE found = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (found != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring inner = path + L"\\" + name;
      const bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
        RemoveTree(inner);
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A directory link is removed as the link itself; recursing would delete the files it
        // points to.
        RemoveDirectoryW(inner.c_str());
      } else {
        // DeleteFileW refuses a read-only file, so its attributes are cleared first.
        SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(inner.c_str());
      }
    } while (FindNextFileW(found, &entry) != 0);
    // The search handle keeps the directory in use, so it is closed before the removal below.
    FindClose(found);
  }
  RemoveDirectoryW(path.c_str());
}

bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Access 0 is enough to query the identity, and backup semantics are required to open a
  // directory.
  const HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

std::optional<std::string> MakeScratchDirectory(const std::string& prefix) {
  std::vector<wchar_t> base(MAX_PATH + 2);
  const DWORD length = GetTempPathW(static_cast<DWORD>(base.size()), base.data());
  // When the buffer is too small, the returned length is the size needed, not a count of
  // characters written.
  if (length == 0 || length >= base.size()) return std::nullopt;
  const std::string directory = WideToUtf8(std::wstring(base.data(), length));
  // A name nobody had: CreateDirectory fails where one stands.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    // With prefix "qel", process 1234 and tick count 5000 the first name is "qel1234-5000", the
    // next "qel1234-5001".
    const std::string path = JoinedHostPath(
        directory, prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt));
    if (CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) != 0) return path;
    // Another name helps only against a collision; any other error would meet each attempt alike.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

void RemoveScratchDirectory(const std::string& path) { RemoveTree(Utf8ToWide(path)); }

std::optional<std::string> CurrentHostDirectory() {
  // Asked with no buffer, the call returns the size including the terminating null; the second
  // call returns the length without it. For "C:\qel" that is 7, then 6. The second check catches a
  // directory that became longer in between.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return std::nullopt;
  std::vector<wchar_t> buffer(length + 1);
  const DWORD got = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (got == 0 || got >= buffer.size()) return std::nullopt;
  return WideToUtf8(std::wstring(buffer.data(), got));
}

bool ChangeHostDirectory(const std::string& path) { return SetCurrentDirectoryW(Utf8ToWide(path).c_str()) != 0; }

bool CopyHostFile(const std::string& from, const std::string& to) {
  // TRUE makes the copy fail when the target exists.
  return CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), TRUE) != 0;
}

std::string JoinedHostPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  // Windows accepts both separators, so either one at the end is kept: "C:\" and "a" give "C:\a".
  return last == '\\' || last == '/' ? directory + name : directory + "\\" + name;
}

bool IsHostRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool HostPathExists(const std::string& path) {
  // The attributes are those of a link itself, so a link whose target is gone still exists here.
  return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameHostFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  // A file index is unique only within its volume, so the serial number must match as well as both
  // halves of the index.
  return FileIdentity(a, first) && FileIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace qel
