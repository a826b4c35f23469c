// The directory services' calls into a POSIX host (host_files.h): listing,
// deleting and making entries, each kept known to the directory watch.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_files/host_files.h"
#include "platform/dos_files/posix/confined_directory.h"
#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/posix/host_errors.h"
#include "platform/dos_files/posix/ownership.h"
#include "platform/errors/run_time_error.h"

namespace qel {

bool HostIsDirectory(const std::string& hostPath) {
  struct stat info {};
  return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HostEntryExists(const std::string& hostPath) {
  struct stat info {};
  return lstat(hostPath.c_str(), &info) == 0;
}

std::vector<std::string> HostDirectoryEntries(const std::string& hostDirectory) {
  const std::string listed = hostDirectory.empty() ? "." : hostDirectory;
  DIR* directory = opendir(listed.c_str());
  if (directory == nullptr) RaiseHostError(errno, listed, "read the directory", ErrorSite::kListDirectory);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
  closedir(directory);
  return names;
}

bool HostIsReadOnlyToDelete(const std::string& hostPath) {
  struct stat info {};
  return lstat(hostPath.c_str(), &info) == 0 && IsReadOnlyForThisUser(hostPath, info);
}

void HostDeleteFile(const std::string& hostPath) {
  constexpr ErrorSite kSite = ErrorSite::kDelete;
  const ConfinedDirectory at = OpenConfinedParent(hostPath, "delete", kSite);
  const DirectoryChange change = BeginDirectoryChange(hostPath);
  const int deleted = unlinkat(at.fd(), at.entry.c_str(), 0);
  const int error = errno;
  EndDirectoryChange(change, hostPath);
  if (deleted != 0) RaiseHostError(error, hostPath, "delete", kSite);
}

// The new directory is given its owner through its own descriptor: one that
// another program swapped in at its name meanwhile (a link, say) is never
// given away.
void HostMakeDirectory(const std::string& hostPath) {
  constexpr ErrorSite kSite = ErrorSite::kMakeDirectory;
  const ConfinedDirectory at = OpenConfinedParent(hostPath, "make the directory", kSite);
  const DirectoryChange change = BeginDirectoryChange(hostPath);
  const int made = mkdirat(at.fd(), at.entry.c_str(), 0777);
  const int error = errno;
  EndDirectoryChange(change, hostPath);
  if (made != 0) RaiseHostError(error, hostPath, "make the directory", kSite);
  const posix::UniqueFd directory(openat(at.fd(), at.entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.valid()) GiveNewEntryItsDirectorysOwner(directory.get(), at);
}

}  // namespace qel
