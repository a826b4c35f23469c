#include "pack/plus_tree.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "pack/lib/dos_name_rules.h"
#include "pack/lib/payload_layout.h"
#include "pack/installer_proof.h"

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

}  // namespace

std::vector<RecordFile> CollectRecordFiles(const fs::path& directory) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(directory, error))) {
    throw PackError("\"" + directory.string() +
                    "\" is not a directory; name the directory that holds the files");
  }
  std::vector<RecordFile> records;
  fs::recursive_directory_iterator walk(directory, error);
  if (error) throw PackError("\"" + directory.string() + "\" cannot be read: " + error.message());
  for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (error) break;
    const fs::path& path = walk->path();
    const fs::file_status status = walk->symlink_status();
    const fs::path relative = path.lexically_relative(directory);
    if (fs::is_symlink(status)) {
      // A link would put a copy of whatever it points at into the records,
      // which is rarely what the tree meant.
      throw PackError("\"" + path.string() +
                      "\" is a symbolic link; replace it by the file itself or remove it");
    }
    if (fs::is_directory(status)) {
      if (fs::is_empty(path, error)) {
        std::fprintf(
            stderr,
            "upgr62-pack: note: the empty directory \"%s\" is left out; records hold only files.\n",
            path.c_str());
      }
      continue;
    }
    if (!fs::is_regular_file(status)) {
      throw PackError("\"" + path.string() +
                      "\" is not a regular file; only files can become records");
    }
    for (const fs::path& level : relative) {
      // On DOS `\` separates levels, so a host name holding one would come
      // out of the installer as a different path.
      if (level.string().find('\\') != std::string::npos) {
        throw PackError("\"" + path.string() +
                        "\" has a `\\` in its name, which the installer would take as a "
                        "directory separator; rename it");
      }
    }
    const std::string name = RecordNameFromHostPath(relative, path.string());
    if (const std::string problem = RecordNameProblem(name); !problem.empty()) {
      throw PackError("\"" + path.string() + "\" cannot become the record \"" +
                      PrintableRecordName(name) + "\": " + problem);
    }
    records.push_back(RecordFile{name, path});
  }
  if (error) throw PackError("\"" + directory.string() + "\" cannot be read: " + error.message());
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
  const std::string problem = RecordNameSetProblem(
      names, [&](std::string_view name) { return HostSpelling(directory, name); });
  if (!problem.empty()) throw PackError(problem);
  return records;
}

}  // namespace qel::pack
