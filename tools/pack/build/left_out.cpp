#include "pack/build/left_out.h"

#include <algorithm>
#include <system_error>

#include "pack/pack_error.h"
#include "pack/shown_name.h"
#include "pack/writer/dos_name_rules.h"

namespace qel::pack {

namespace fs = std::filesystem;

std::vector<std::string> FilesNotPacked(const fs::path& directory, const std::set<std::string>& recordNames) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(directory, error))) {
    throw PackError(QuotedName(directory.string()) + " is not a directory; name the plus directory the installer "
                    "was built from");
  }
  std::vector<std::string> missing;
  fs::recursive_directory_iterator walk(directory, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (fs::is_directory(walk->symlink_status())) continue;
    const fs::path relative = walk->path().lexically_relative(directory);
    std::string name;
    try {
      name = RecordNameFromHostPath(relative, walk->path().string());
    } catch (const PackError&) {
      name.clear();  // a name no record can have, so not packed
    }
    if (!name.empty() && recordNames.contains(name)) continue;
    std::string shown;
    for (const fs::path& level : relative) shown += (shown.empty() ? "" : "/") + level.string();
    missing.push_back(shown);
  }
  if (error) throw PackError(QuotedName(directory.string()) + " cannot be read: " + error.message());
  std::sort(missing.begin(), missing.end());
  return missing;
}

}  // namespace qel::pack
