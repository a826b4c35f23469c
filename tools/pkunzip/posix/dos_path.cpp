/*
 * Rebuilds a path from left to right, correcting the case of its parts against what is on disk.
 * Each part is looked up under the directory resolved so far, so a correction carries over to the
 * parts after it. A directory is listed only when the exact name is not found.
 */
#include "pkunzip/posix/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>

namespace qel::pkunzip {
namespace {

bool SameButForCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> EntryMatching(const std::string& directory, std::string_view part) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !SameButForCase(name, part)) continue;
    // Taking the lowest name makes the result independent of the order in which readdir lists
    // them.
    if (!found || name < *found) found = std::string(name);
  }
  closedir(listing);
  return found;
}

}  // namespace

std::string MatchCaseOfExistingPath(const std::string& path) {
  std::string resolved = !path.empty() && path.front() == '/' ? "/" : "";
  bool exists = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    // Empty parts are dropped, so "//a//b/" gives "/a/b".
    if (part.empty()) continue;
    // Empty for the first part of a relative path, which EntryMatching lists as ".".
    const std::string directory = resolved;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as present and keeps its name.
    if (exists && part != "." && part != ".." && lstat((resolved + part).c_str(), &info) != 0) {
      if (std::optional<std::string> match = EntryMatching(directory, part)) {
        part = *match;
      } else {
        exists = false;
      }
    }
    resolved += part;
  }
  return resolved.empty() ? path : resolved;
}

}  // namespace qel::pkunzip
