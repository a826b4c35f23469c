// Deleting files by pattern, making directories, and host paths of DOS
// names: the DOS rules of every host, the deed the host's (host_files.h).
#include "platform/dos_files/directories.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/dos_text.h"
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/file_changes.h"
#include "platform/dos_files/host_files.h"
#include "platform/dos_files/host_names.h"
#include "platform/dos_files/product_lock.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The files (not directories) of hostDirectory that pattern matches, in byte
// order, by the program's own DOS rules (not the host's, which on Windows
// also match the short 8.3 names). Host entries whose names start with a dot
// are no DOS files: among them are the temporary files of replacements still
// being written.
std::vector<std::string> MatchingFiles(const std::string& hostDirectory, std::string_view pattern) {
  std::vector<std::string> matches;
  if (!HasWildcards(pattern)) {
    if (std::optional<std::string> entry = FindEntry(hostDirectory, pattern)) {
      if (!HostIsDirectory(JoinHostPath(hostDirectory, *entry))) matches.push_back(*entry);
    }
    return matches;
  }
  std::string dosName;
  for (const std::string& name : HostDirectoryEntries(hostDirectory)) {
    if (name.starts_with('.') || !Utf8ToCp437(name, dosName)) continue;
    if (MatchesDosPattern(pattern, dosName) && !HostIsDirectory(JoinHostPath(hostDirectory, name))) {
      matches.push_back(name);
    }
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace

// Drops the null-device flag, and lets the RuntimeError of an impossible name through, where
// DirectoryExists turns it into false.
std::string HostPath(std::string_view name) { return ResolveDosName(name).path; }

void DeleteFiles(std::string_view pattern) {
  const DosNameParts parts = SplitDosName(pattern);
  std::string hostDirectory;
  if (!parts.directory.empty()) {
    hostDirectory = ResolveDosName(parts.directory).path;
    if (!HostIsDirectory(hostDirectory)) {
      RaiseError(kPathNotFound, ErrorSite::kDeleteDirectoryMissing,
                 "the directory " + hostDirectory + " of " + Cp437ToUtf8(pattern) + " does not exist");
    }
  }
  if (!parts.file.empty() && !HasWildcards(parts.file) && IsNullDeviceName(parts.file)) {
    RaiseError(kPathFileAccess, ErrorSite::kDeleteNullDevice, "NUL is a device and cannot be deleted");
  }
  const std::vector<std::string> matches =
      parts.file.empty() ? std::vector<std::string>() : MatchingFiles(hostDirectory, parts.file);
  if (matches.empty()) {
    RaiseError(kFileNotFound, ErrorSite::kDeleteNoMatch, "no file matches " + Cp437ToUtf8(pattern));
  }
  // All or nothing: a read-only file among the matches stops the delete before it starts.
  for (const std::string& name : matches) {
    const std::string path = JoinHostPath(hostDirectory, name);
    if (HostIsReadOnlyToDelete(path)) {
      RaiseError(kPathFileAccess, ErrorSite::kDeleteReadOnly, path + " is read-only; make it writable to delete it");
    }
  }
  HoldProductDirectory();
  for (const std::string& name : matches) {
    const std::string path = JoinHostPath(hostDirectory, name);
    HostDeleteFile(path);
    TellFileChange(FileChange::kRemoved, path);
  }
}

bool DirectoryExists(std::string_view name) {
  try {
    const HostName host = ResolveDosName(name);
    return !host.nullDevice && HostIsDirectory(host.path);
  } catch (const RuntimeError&) {
    return false;  // a name no directory can have
  }
}

void MakeDirectory(std::string_view name) {
  std::string_view trimmed = name;
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) {
    trimmed.remove_suffix(1);
  }
  if (trimmed.empty()) RaiseError(kPathNotFound, ErrorSite::kMakeDirectoryNoName, "no directory name was given");
  const HostName host = ResolveDosName(trimmed);
  if (host.nullDevice) RaiseError(kPathFileAccess, ErrorSite::kMakeDirectoryNullDevice, "NUL is a device; a directory cannot have its name");
  if (HostEntryExists(host.path)) {
    RaiseError(kPathFileAccess, ErrorSite::kMakeDirectoryExists, host.path + " already exists");
  }
  HoldProductDirectory();
  HostMakeDirectory(host.path);
  TellFileChange(FileChange::kDirectoryMade, host.path);
}

}  // namespace qel
