#include "pack/build/plus_tree.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "pack/build/litter.h"
#include "pack/shown_name.h"
#include "pack/writer/dos_name_rules.h"
#include "pack/proof/payload_layout.h"
#include "core/kit_names.h"
#include "pack/problem_list.h"
#include "core/dos_text.h"

namespace qel::pack {
namespace {

namespace fs = std::filesystem;

bool IsMarkerName(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == kMarkerFileName;
}

// A record name as the vendor knows the file: below the plus directory, in
// the host's own spelling.
std::string HostSpelling(const fs::path& directory, std::string_view recordName) {
  std::string shown = ShowRecordNameAsUtf8(recordName);
  for (char& c : shown) c = c == '\\' ? '/' : c;
  return (directory / shown).string();
}

// The installer makes only .exe and .com files executable on the customer's
// disk; every other file arrives without execute permission.
bool BecomesExecutable(const std::string& recordName) {
  const std::string lower = ToLowerDos(recordName);
  return lower.ends_with(".exe") || lower.ends_with(".com");
}

// The path below the tree as patterns match it: `/` between the levels.
std::string PatternPath(const fs::path& relative) {
  std::string path;
  for (const fs::path& level : relative) path += (path.empty() ? "" : "/") + level.string();
  return path;
}

// The warning for a litter file or folder, named once: not again for each
// file inside a litter folder.
std::optional<std::string> LitterWarning(const fs::path& path, const fs::path& relative, bool isFolder) {
  std::optional<std::string_view> kind;
  std::string name;
  for (const fs::path& level : relative) {
    if (kind) return std::nullopt;  // below a litter folder, which is named already
    name = level.string();
    kind = LitterKind(name);
  }
  if (!kind) return std::nullopt;
  return QuotedName(path.string() + (isFolder ? "/" : "")) + " is " + std::string(*kind) +
         ", which would be packed into the installer" + (isFolder ? " with everything in it" : "") +
         "; leave it out with --exclude " + QuotedName(name) + ", or remove it";
}

}  // namespace

PlusTreeScan ScanPlusTree(const fs::path& directory, const std::vector<std::string>& excludePatterns) {
  std::error_code error;
  const fs::file_status found = fs::symlink_status(directory, error);
  if (!fs::exists(found)) {
    throw PackError("the directory " + QuotedName(directory.string()) +
                    " does not exist; name the directory that holds the files");
  }
  if (!fs::is_directory(found)) {
    throw PackError(QuotedName(directory.string()) +
                    " is not a directory; name the directory that holds the files");
  }
  PlusTreeScan scan;
  std::vector<RecordFile>& records = scan.records;
  std::set<std::string> used;
  fs::recursive_directory_iterator walk(directory, error);
  if (error) throw PackError(QuotedName(directory.string()) + " cannot be read: " + error.message());
  for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (error) break;
    const fs::path& path = walk->path();
    const fs::file_status status = walk->symlink_status();
    const fs::path relative = path.lexically_relative(directory);
    const bool isFolder = fs::is_directory(status);
    if (const std::optional<std::string> pattern = MatchingPattern(excludePatterns, PatternPath(relative), isFolder)) {
      scan.leftOut.push_back(QuotedName(PatternPath(relative) + (isFolder ? "/" : "")) + " (--exclude " +
                             QuotedName(*pattern) + ")");
      // Every pattern that matches here has done its work, not only the first.
      for (const std::string& other : excludePatterns) {
        if (PatternMatches(other, PatternPath(relative), isFolder)) used.insert(other);
      }
      if (isFolder) walk.disable_recursion_pending();
      continue;
    }
    if (!fs::is_symlink(status)) {
      if (std::optional<std::string> warning = LitterWarning(path, relative, isFolder)) {
        scan.litter.push_back(std::move(*warning));
      }
    }
    if (fs::is_symlink(status)) {
      // A link would put a copy of whatever it points at into the records,
      // which is rarely what the tree meant.
      scan.problems.push_back(QuotedName(path.string()) +
                              " is a symbolic link; replace it by the file itself or remove it");
      continue;
    }
    if (fs::is_directory(status)) {
      if (fs::is_empty(path, error)) {
        scan.notes.push_back("the empty directory " + QuotedName(path.string()) +
                             " is left out; records hold only files");
      }
      continue;
    }
    if (!fs::is_regular_file(status)) {
      scan.problems.push_back(QuotedName(path.string()) +
                              " is not a regular file; only files can become records");
      continue;
    }
    // On DOS `\` separates levels, so a host name holding one would come
    // out of the installer as a different path.
    if (std::any_of(relative.begin(), relative.end(), [](const fs::path& level) {
          return level.string().find('\\') != std::string::npos;
        })) {
      scan.problems.push_back(QuotedName(path.string()) +
                              " has a `\\` in its name, which the installer would take as a "
                              "directory separator; rename it");
      continue;
    }
    std::string name;
    try {
      name = RecordNameFromHostPath(relative, path.string());
    } catch (const PackError& problem) {
      scan.problems.push_back(problem.what());
      continue;
    }
    if (const std::string problem = RecordNameProblem(name); !problem.empty()) {
      scan.problems.push_back(QuotedName(path.string()) + " cannot become the record \"" +
                              PrintableRecordName(name) + "\": " + problem);
      continue;
    }
    if ((status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
            fs::perms::none &&
        !BecomesExecutable(name)) {
      scan.notExecutable.push_back(path.string());
    }
    records.push_back(RecordFile{name, path});
  }
  if (error) throw PackError(QuotedName(directory.string()) + " cannot be read: " + error.message());
  for (const std::string& pattern : excludePatterns) {
    if (!used.contains(pattern)) scan.unusedPatterns.push_back(pattern);
  }
  // In the same order on every host, whatever order the directories list in.
  std::sort(scan.leftOut.begin(), scan.leftOut.end());
  std::sort(scan.litter.begin(), scan.litter.end());
  // The installer judges the upgrade by the marker alone, so it comes last: a
  // container that cannot be written to its end then never leaves the marker
  // behind, and the user is told that the upgrade failed.
  std::sort(records.begin(), records.end(), [](const RecordFile& a, const RecordFile& b) {
    return std::pair(IsMarkerName(a.name), a.name) < std::pair(IsMarkerName(b.name), b.name);
  });
  // Checked in the records' order, so that a message names the same two
  // files on every host.
  std::vector<std::string> names;
  for (const RecordFile& record : records) names.push_back(record.name);
  for (std::string& problem : RecordNameSetProblems(
           names, [&](std::string_view name) { return HostSpelling(directory, name); })) {
    scan.problems.push_back(std::move(problem));
  }
  return scan;
}

std::string NotExecutableWarning(const std::string& hostPath) {
  return QuotedName(hostPath) + " is executable here, but arrives on the customer's disk without "
         "execute permission: the installer makes only .exe and .com files executable";
}

std::vector<RecordFile> CollectRecordFiles(const fs::path& directory) {
  PlusTreeScan scan = ScanPlusTree(directory);
  for (const std::string& note : scan.notes) std::fprintf(stderr, "upgr62-pack: note: %s.\n", ShownMessage(note).c_str());
  RefuseProblems(scan.problems, "names the installer could not keep", "nothing was written");
  return std::move(scan.records);
}

}  // namespace qel::pack
