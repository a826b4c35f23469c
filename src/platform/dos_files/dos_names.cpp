#include "platform/dos_files/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/dos_files/directory_watch.h"
#include "core/dos_text.h"
#include "platform/run/run_time_error.h"

namespace qel {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string JoinHostPath(const std::string& hostDirectory, const std::string& entry) {
  if (hostDirectory.empty()) return entry;
  if (hostDirectory.back() == '/') return hostDirectory + entry;
  return hostDirectory + "/" + entry;
}

std::optional<std::string> FindEntry(const std::string& hostDirectory, std::string_view dosPart) {
  const std::string exact = Cp437ToUtf8(dosPart);
  struct stat info {};
  if (lstat(JoinHostPath(hostDirectory, exact).c_str(), &info) == 0) return exact;
  // Reading every entry costs time in proportion to the directory; a watched
  // directory tells at once that none matches.
  if (!DirectoryMayHoldName(hostDirectory.empty() ? "." : hostDirectory, dosPart)) return std::nullopt;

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

HostName ResolveDosName(std::string_view dosName) {
  if (dosName.find('\0') != std::string_view::npos) {
    RaiseError(kPathFileAccess, ErrorSite::kNameWithZeroByte, "a file name holds a zero byte; no file can have that name");
  }
  const bool absolute = !dosName.empty() && IsSeparator(dosName.front());
  const bool trailingSeparator = !dosName.empty() && IsSeparator(dosName.back());

  std::string host = absolute ? "/" : "";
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
    if (directoryExists) {
      if (std::optional<std::string> found = FindEntry(host, part)) {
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
  return {host, false};
}

bool IsReadOnlyMode(mode_t mode) { return S_ISREG(mode) && (mode & 0222) == 0; }

mode_t CreationMode(std::string_view dosName) { return IsExecutableName(dosName) ? 0755 : 0644; }

}  // namespace qel
