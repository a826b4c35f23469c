#include "platform/dos_files/win32/temporaries.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "core/long_path_form.h"
#include "platform/dos_files/win32/host_file.h"
#include "platform/dos_files/win32/windows_names.h"

namespace qel::win32 {
namespace {

constexpr wchar_t kMarkStream[] = L":qel.temporary";

bool namedStreamsAssumed = false;

bool KeepsNamedStreams(HANDLE handle) {
  if (namedStreamsAssumed) return true;
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0 &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

std::string Ascii(std::wstring_view name) {
  std::string ascii;
  for (const wchar_t c : name) ascii += c < 0x80 ? static_cast<char>(c) : '?';
  return ascii;
}

bool AllDigits(std::wstring_view text) {
  if (text.empty()) return false;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// The mark of the file at path names name, exactly.
bool MarkedAs(const std::wstring& path, const std::wstring& name) {
  HANDLE stream = CreateFileW((path + kMarkStream).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return false;
  const std::string expected = Ascii(name);
  std::string mark(expected.size() + 1, '\0');  // one byte more: a longer mark is not this name
  DWORD got = 0;
  const bool read = ReadFile(stream, mark.data(), static_cast<DWORD>(mark.size()), &got, nullptr) != 0;
  CloseHandle(stream);
  return read && got == expected.size() && mark.compare(0, got, expected) == 0;
}

// The levels of a directory's path ("a\\b\\" has "a" and "a\\b"); a drive,
// a share, the long form's prefix or the root is none.
std::vector<std::wstring> Levels(const std::wstring& directory) {
  std::vector<std::wstring> levels;
  const std::size_t root = RootLength(directory);
  for (std::size_t end = root + 1; end < directory.size(); ++end) {
    if (directory[end] != L'\\' && directory[end] != L'/') continue;
    std::wstring level = directory.substr(0, end);
    if (level.back() != L'\\' && level.back() != L'/') levels.push_back(std::move(level));
  }
  return levels;
}

// path, opened as itself (a link is not followed), is a directory and no
// reparse point; with streams, on a volume that keeps named streams.
bool IsPlainDirectory(const std::wstring& path, bool streams) {
  HANDLE folder = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool plain = GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) &&
                     (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                     (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && (!streams || KeepsNamedStreams(folder));
  CloseHandle(folder);
  return plain;
}

// The directory of a path ending in a separator, as the system opens it: a
// long-form path is taken as it stands, so "dir\\." would be no name of it.
std::wstring Itself(const std::wstring& directory) {
  if (directory.empty()) return L".";
  if (directory.size() > RootLength(directory) + 1) return directory.substr(0, directory.size() - 1);
  return directory;
}

}  // namespace

bool HasTemporaryName(std::wstring_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  const std::size_t dash = name.find(L'-');
  return dash != std::wstring_view::npos && AllDigits(name.substr(0, dash)) && AllDigits(name.substr(dash + 1));
}

MadeTemporary CreateTemporaryBeside(const std::wstring& path) {
  static unsigned counter = 0;
  const std::wstring stem = DirectoryOf(path) + std::wstring(kTemporaryPrefix) +
                            std::to_wstring(GetCurrentProcessId()) + L"-";
  MadeTemporary made;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    made.path = stem + std::to_wstring(++counter);
    // Hidden, so that a listing of the directory does not show it while it
    // is written; without FILE_SHARE_DELETE, so that nobody else deletes or
    // renames it while this handle is open (its own DELETE right renames it
    // into place).
    made.handle = CreateFileW(made.path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (made.handle != INVALID_HANDLE_VALUE) return made;
    made.error = GetLastError();
    // A name left by an earlier process of the same number is passed over.
    if (made.error != ERROR_FILE_EXISTS && made.error != ERROR_ALREADY_EXISTS) break;
  }
  return made;
}

bool MarkTemporary(void* handle, const std::wstring& path) {
  // The volume is asked once for each directory of the run: the question
  // costs more than the rest of a small file's replacement under Wine.
  std::map<std::wstring, bool>& known = CurrentHostFileState().namedStreamsOfDirectories;
  const auto [at, isNew] = known.try_emplace(DirectoryOf(path), false);
  if (isNew) at->second = KeepsNamedStreams(handle);
  if (!at->second) return false;
  // New, as the temporary is: a hidden file's existing stream could not be overwritten.
  HANDLE stream = CreateFileW((path + kMarkStream).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return false;
  const std::string name = Ascii(path.substr(path.find_last_of(L"\\/:") + 1));
  DWORD wrote = 0;
  const bool written = WriteFile(stream, name.data(), static_cast<DWORD>(name.size()), &wrote, nullptr) != 0 &&
                       wrote == name.size();
  CloseHandle(stream);
  if (!written) UnmarkTemporary(path);
  return written;
}

bool UnmarkTemporary(const std::wstring& path) { return DeleteFileW((path + kMarkStream).c_str()) != 0; }

bool RemoveIfLeftover(const std::wstring& directory, const std::wstring& name) {
  const std::wstring path = directory + name;
  // For deleting, and shared with nobody: while any handle of the file is
  // open (its maker's among them) the system refuses this open. A link is
  // opened as itself, never followed.
  HANDLE file = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  const bool leftover =
      GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
      GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) && !standard.Directory &&
      standard.NumberOfLinks == 1 && KeepsNamedStreams(file) && MarkedAs(path, name);
  bool removed = false;
  if (leftover) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    removed = SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose) != 0;
    // Where the stream is a file of its own (the tests under Wine), it goes too.
    if (removed && namedStreamsAssumed) UnmarkTemporary(path);
  }
  CloseHandle(file);
  return removed;
}

int RemoveStaleTemporaries(const std::wstring& directory) {
  for (const std::wstring& level : Levels(directory)) {
    if (!IsPlainDirectory(level, false)) return 0;
  }
  // Without named streams nothing carries a mark: nothing is a leftover.
  if (!IsPlainDirectory(Itself(directory), true)) return 0;
  WIN32_FIND_DATAW found{};
  HANDLE listing = FindFirstFileExW((directory + std::wstring(kTemporaryPrefix) + L"*").c_str(), FindExInfoBasic,
                                    &found, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    // The pattern matches without regard to case; a temporary's name is exact.
    if (HasTemporaryName(found.cFileName) && RemoveIfLeftover(directory, found.cFileName)) ++removed;
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
  return removed;
}

void AssumeNamedStreamsForTesting(bool assumed) { namedStreamsAssumed = assumed; }

}  // namespace qel::win32
