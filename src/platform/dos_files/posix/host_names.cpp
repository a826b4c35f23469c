// DOS names on a POSIX file system: a part without an entry of its exact
// name takes the entry that matches it but for case.
#include "platform/dos_files/host_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include "core/dos_text.h"
#include "platform/dos_files/dos_names.h"
#include "platform/dos_files/posix/posix_names.h"
#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/posix/known_directories.h"
#include "platform/errors/run_time_error.h"
#include <cerrno>

namespace qel {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The first entry in byte order whose name matches dosPart but for case.
std::optional<std::string> EntryOfAnyCase(const std::string& hostDirectory, std::string_view dosPart) {
  DIR* directory = opendir(hostDirectory.empty() ? "." : hostDirectory.c_str());
  if (directory == nullptr) return std::nullopt;
  const std::string wanted = ToLowerDos(dosPart);
  std::optional<std::string> found;
  std::string entryDos;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Entries whose names have no code page 437 form cannot be named by the program.
    if (!Utf8ToCp437(name, entryDos) || ToLowerDos(entryDos) != wanted) continue;
    if (!found || name < *found) found = std::string(name);
  }
  closedir(directory);
  return found;
}

// FindEntry, telling also whether nothing of the name stands there at all.
std::optional<std::string> FindEntryTelling(const std::string& hostDirectory, std::string_view dosPart,
                                            bool& certainlyAbsent) {
  const std::string exact = Cp437ToUtf8(dosPart);
  struct stat info {};
  certainlyAbsent = false;
  if (lstat(JoinHostPath(hostDirectory, exact).c_str(), &info) == 0) return exact;
  const bool exactAbsent = errno == ENOENT;
  // Reading every entry costs time in proportion to the directory; a watched
  // directory tells at once that none matches.
  if (!DirectoryMayHoldName(hostDirectory.empty() ? "." : hostDirectory, dosPart)) {
    certainlyAbsent = exactAbsent;
    return std::nullopt;
  }
  std::optional<std::string> found = EntryOfAnyCase(hostDirectory, dosPart);
  certainlyAbsent = exactAbsent && !found;
  return found;
}

}  // namespace

std::optional<std::string> FindEntry(const std::string& hostDirectory, std::string_view dosPart) {
  bool certainlyAbsent = false;
  return FindEntryTelling(hostDirectory, dosPart, certainlyAbsent);
}

std::optional<std::string> FindEntryAfterLookout(const std::string& hostDirectory, std::string_view dosPart,
                                                 int lookout, bool& certainlyAbsent) {
  // A watched directory tells at once that no entry of any case is there,
  // the exact name included.
  certainlyAbsent = lookout == static_cast<int>(NameLookout::kCertainlyAbsent);
  if (certainlyAbsent) return std::nullopt;
  const std::string exact = Cp437ToUtf8(dosPart);
  struct stat info {};
  if (lstat(JoinHostPath(hostDirectory, exact).c_str(), &info) == 0) return exact;
  certainlyAbsent = errno == ENOENT && lookout == static_cast<int>(NameLookout::kNoOtherCase);
  if (lookout != static_cast<int>(NameLookout::kMaybe)) return std::nullopt;
  return EntryOfAnyCase(hostDirectory, dosPart);
}

namespace {

// The host name where the directory part of dosName is known (its levels
// are not looked up again); none where it is not.
std::optional<HostName> ResolveInKnownDirectory(std::string_view dosName) {
  const DosNameParts parts = SplitDosName(dosName);
  if (parts.directory.empty() || parts.file.empty()) return std::nullopt;
  const KnownDirectory* directory = FindKnownDirectory(parts.directory);
  if (directory == nullptr) return std::nullopt;
  const std::string hostDirectory = directory->hostPath;
  const std::uint64_t generation = directory->generation;
  const NameLookout lookout = LookOutForNameIn(directory->watch, parts.file);
  // The look-out took the host's latest reports: the way may have changed.
  if (DirectoryWatchGeneration() != generation) {
    FindKnownDirectory(parts.directory);  // forgets what is known
    return std::nullopt;
  }
  if (IsNullDeviceName(parts.file)) return HostName{"/dev/null", true};
  bool absent = false;
  const std::optional<std::string> entry =
      FindEntryAfterLookout(hostDirectory, parts.file, static_cast<int>(lookout), absent);
  return HostName{JoinHostPath(hostDirectory, entry ? *entry : Cp437ToUtf8(parts.file)), false, absent};
}

}  // namespace

HostName ResolveDosName(std::string_view dosName) {
  RefuseNameWithZeroByte(dosName);
  if (std::optional<HostName> known = ResolveInKnownDirectory(dosName)) return *std::move(known);
  const DosNameParts parts = SplitDosName(dosName);
  bool levelsExact = true;  // every level of the directory part found under its exact name
  const bool absolute = !dosName.empty() && IsSeparator(dosName.front());
  const bool trailingSeparator = !dosName.empty() && IsSeparator(dosName.back());

  std::string host = absolute ? "/" : "";
  bool lastMissing = false;  // nothing of the last part's name stands in its directory
  std::string_view lastPart;
  bool directoryExists = true;  // once a part is missing, nothing below it can exist
  std::size_t start = 0;
  while (start <= dosName.size()) {
    std::size_t end = start;
    while (end < dosName.size() && !IsSeparator(dosName[end])) ++end;
    const std::string_view part = dosName.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    lastPart = part;
    std::string entry = Cp437ToUtf8(part);
    lastMissing = false;
    if (directoryExists) {
      if (std::optional<std::string> found = FindEntryTelling(host, part, lastMissing)) {
        if (start <= parts.directory.size() && *found != entry) levelsExact = false;
        entry = *found;
      } else {
        directoryExists = false;
      }
    }
    host = JoinHostPath(host, entry);
  }
  if (!trailingSeparator && !lastPart.empty() && IsNullDeviceName(lastPart)) {
    return {"/dev/null", true};
  }
  if (trailingSeparator && !host.empty() && host.back() != '/') host += '/';
  if (directoryExists || lastMissing) {
    if (levelsExact && !parts.file.empty() && !absolute) NoteKnownDirectory(parts.directory);
  }
  return {host, false, lastMissing && !trailingSeparator};
}

bool IsReadOnlyMode(mode_t mode) { return S_ISREG(mode) && (mode & 0222) == 0; }

mode_t CreationMode(std::string_view dosName) { return IsExecutableName(dosName) ? 0755 : 0644; }

}  // namespace qel
