// Deleting files by pattern, making directories, and host paths of DOS names.
#include "platform/dos_files/directories.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/dos_names.h"
#include "core/dos_text.h"
#include "platform/dos_files/posix/host_errors.h"
#include "platform/dos_files/posix/ownership.h"
#include "platform/dos_files/product_lock.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

bool IsDirectory(const std::string& hostPath) {
  struct stat info {};
  return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The files (not directories) of hostDirectory that pattern matches, in byte
// order. Host entries whose names start with a dot are no DOS files: among
// them are the temporary files of replacements still being written.
std::vector<std::string> MatchingFiles(const std::string& hostDirectory, std::string_view pattern) {
  std::vector<std::string> matches;
  if (!HasWildcards(pattern)) {
    if (std::optional<std::string> entry = FindEntry(hostDirectory, pattern)) {
      if (!IsDirectory(JoinHostPath(hostDirectory, *entry))) matches.push_back(*entry);
    }
    return matches;
  }
  const std::string listed = hostDirectory.empty() ? "." : hostDirectory;
  DIR* directory = opendir(listed.c_str());
  if (directory == nullptr) RaiseHostError(errno, listed, "read the directory", ErrorSite::kListDirectory);
  std::string dosName;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name.starts_with('.') || !Utf8ToCp437(name, dosName)) continue;
    if (MatchesDosPattern(pattern, dosName) && !IsDirectory(JoinHostPath(hostDirectory, name))) {
      matches.push_back(name);
    }
  }
  closedir(directory);
  std::sort(matches.begin(), matches.end());
  return matches;
}

}  // namespace

std::string HostPath(std::string_view name) { return ResolveDosName(name).path; }

void DeleteFiles(std::string_view pattern) {
  const DosNameParts parts = SplitDosName(pattern);
  std::string hostDirectory;
  if (!parts.directory.empty()) {
    hostDirectory = ResolveDosName(parts.directory).path;
    if (!IsDirectory(hostDirectory)) {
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
    struct stat info {};
    const std::string path = JoinHostPath(hostDirectory, name);
    if (lstat(path.c_str(), &info) == 0 && IsReadOnlyForThisUser(path, info)) {
      RaiseError(kPathFileAccess, ErrorSite::kDeleteReadOnly, path + " is read-only; make it writable to delete it");
    }
  }
  HoldProductDirectory();
  for (const std::string& name : matches) {
    const std::string path = JoinHostPath(hostDirectory, name);
    const DirectoryChange change = BeginDirectoryChange(path);
    const int deleted = unlink(path.c_str());
    const int error = errno;
    EndDirectoryChange(change, path);
    if (deleted != 0) RaiseHostError(error, path, "delete", ErrorSite::kDelete);
  }
}

bool DirectoryExists(std::string_view name) {
  try {
    const HostName host = ResolveDosName(name);
    return !host.nullDevice && IsDirectory(host.path);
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
  struct stat info {};
  if (lstat(host.path.c_str(), &info) == 0) {
    RaiseError(kPathFileAccess, ErrorSite::kMakeDirectoryExists, host.path + " already exists");
  }
  HoldProductDirectory();
  const DirectoryChange change = BeginDirectoryChange(host.path);
  const int made = mkdir(host.path.c_str(), 0777);
  const int error = errno;
  EndDirectoryChange(change, host.path);
  if (made != 0) RaiseHostError(error, host.path, "make the directory", ErrorSite::kMakeDirectory);
  GiveNewEntryItsDirectorysOwner(host.path);
}

}  // namespace qel
