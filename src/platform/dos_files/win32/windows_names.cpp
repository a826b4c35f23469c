/*
 * Turns the program's DOS names into Windows paths and Windows error codes into run-time errors. A
 * name from the program goes through ResolveDosName, which gives a UTF-8 host path, and
 * HostWidePath then makes that path full and wide for the system's calls; FindEntry joins both
 * halves to probe for one entry. On failure, the caller's error code is looked up in one table
 * that supplies both the error number and the advice, and RaiseWindowsError throws the two
 * together. Nothing here keeps state between calls.
 */
#include "platform/dos_files/win32/windows_names.h"

#include <windows.h>

#include <array>

#include "core/dos_text.h"
#include "core/long_path_form.h"
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/host_names.h"

namespace qel::win32 {
namespace {

// The advice is joined on after "; " in WindowsErrorDetail, so it starts in lower case and has no
// full stop.
struct WindowsErrorMapping {
  DWORD windowsError;
  int number;
  const char* advice;
};

constexpr const char* kCheckName = "check that the product directory holds it and start the upgrade there";
constexpr const char* kCheckRights =
    "make the product directory and its files writable for this user, or start the upgrade as their owner";
constexpr const char* kInUse = "the file is in use; close other programs and start the upgrade again";
constexpr const char* kFreeSpace = "free some space on the disk of the product directory and start the upgrade again";

// The count must match the rows: a larger one would add zeroed rows whose null advice matches
// error 0. MappingOf returns the first match, so a code belongs in one row only.
constexpr std::array<WindowsErrorMapping, 14> kWindowsErrors = {{
    {ERROR_FILE_NOT_FOUND, kFileNotFound, kCheckName},
    {ERROR_PATH_NOT_FOUND, kPathNotFound, kCheckName},
    {ERROR_FILENAME_EXCED_RANGE, kPathNotFound, "move the product directory to a shorter path"},
    {ERROR_ACCESS_DENIED, kPathFileAccess, kCheckRights},
    {ERROR_WRITE_PROTECT, kPathFileAccess, "the disk is write-protected; copy the product to a disk that can be written"},
    {ERROR_SHARING_VIOLATION, kPathFileAccess, kInUse},
    {ERROR_LOCK_VIOLATION, kPathFileAccess, kInUse},
    {ERROR_ALREADY_EXISTS, kPathFileAccess, "another entry has the name; rename or remove it"},
    {ERROR_FILE_EXISTS, kPathFileAccess, "another entry has the name; rename or remove it"},
    {ERROR_DIR_NOT_EMPTY, kPathFileAccess, "empty the directory or remove it"},
    {ERROR_TOO_MANY_OPEN_FILES, kPathFileAccess, "close other programs and start the upgrade again"},
    {ERROR_DISK_FULL, kDiskFull, kFreeSpace},
    {ERROR_HANDLE_DISK_FULL, kDiskFull, kFreeSpace},
    {ERROR_INVALID_HANDLE, kBadFileNumber, "the file was not open; start the upgrade again"},
}};

constexpr const char* kAnyOtherError = "start the upgrade again, and if it fails once more, copy the product to another disk";

const WindowsErrorMapping* MappingOf(DWORD windowsError) {
  for (const WindowsErrorMapping& mapping : kWindowsErrors) {
    if (mapping.windowsError == windowsError) return &mapping;
  }
  return nullptr;
}

std::string SystemMessage(DWORD windowsError) {
  wchar_t* text = nullptr;
  // The system allocates the text, hence the LocalFree below. No arguments are passed, so inserts
  // such as %1 must stay unexpanded.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      windowsError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? WideToUtf8(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break, which would split the sentence
  // built around them: "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "Windows error " + std::to_string(windowsError) : message;
}

}  // namespace

std::wstring HostWidePath(std::string_view hostPath) {
  const std::wstring path = Utf8ToWide(hostPath);
  if (path.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // The result counts the terminator only when the buffer is too small. A full path of 300
    // characters gives 301 at first; the buffer grows to 301, and the second call gives 300, which
    // fits and is trimmed to.
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  // A directory's path keeps the separator at its end.
  return LongFormOfFullPath(full);
}

std::wstring DirectoryOf(const std::wstring& path) {
  // The colon counts as a separator, so "c:name" gives "c:" and stays on its drive.
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::uint32_t AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool IsDirectoryAttributes(std::uint32_t attributes) {
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing entry would
  // pass for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnlyAttributes(std::uint32_t attributes) {
  // Windows does not write-protect a directory by this attribute, so only files count as
  // read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

int ErrorNumberForWindowsError(std::uint32_t windowsError) {
  const WindowsErrorMapping* mapping = MappingOf(windowsError);
  // An unlisted code becomes error 75, path/file access.
  return mapping != nullptr ? mapping->number : kPathFileAccess;
}

std::string WindowsErrorDetail(std::uint32_t windowsError, const std::string& path, std::string_view what) {
  const WindowsErrorMapping* mapping = MappingOf(windowsError);
  return "cannot " + std::string(what) + " " + path + ": " + SystemMessage(windowsError) + "; " +
         (mapping != nullptr ? mapping->advice : kAnyOtherError);
}

void RaiseWindowsError(std::uint32_t windowsError, const std::string& path, std::string_view what, ErrorSite site) {
  RaiseError(ErrorNumberForWindowsError(windowsError), site, WindowsErrorDetail(windowsError, path, what));
}

}  // namespace qel::win32

namespace qel {

HostName ResolveDosName(std::string_view dosName) {
  // Comes first because the wide calls stop at a zero byte and would act on a shortened name.
  RefuseNameWithZeroByte(dosName);
  const DosNameParts parts = SplitDosName(dosName);
  // Only the file part decides, and any directory before it is dropped.
  if (!parts.file.empty() && IsNullDeviceName(parts.file)) return {"NUL", true};
  HostName name;
  name.path = Cp437ToUtf8(dosName);
  // Safe byte by byte after the conversion, since UTF-8 uses no byte below 0x80 inside a longer
  // character.
  for (char& c : name.path) {
    if (c == '/') c = '\\';
  }
  return name;
}

// The system finds the entry whatever the case of its name.
std::optional<std::string> FindEntry(const std::string& hostDirectory, std::string_view dosPart) {
  std::string entry = Cp437ToUtf8(dosPart);
  // Any failure to read the attributes counts as no entry. On success the name comes back as the
  // caller spelled it, not as the disk stores it.
  if (win32::AttributesOf(win32::HostWidePath(JoinHostPath(hostDirectory, entry))) == INVALID_FILE_ATTRIBUTES) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace qel
