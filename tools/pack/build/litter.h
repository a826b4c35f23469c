// What a plus tree may hold that no customer wants: the folders of version
// control (.git, .svn, ...), the files desktops leave behind (.DS_Store,
// Thumbs.db, desktop.ini) and editors' backups and locks (file~, .#file,
// file.swp). A build packs them like any file, so it names each one; and
// the patterns of --exclude, which leave files out of the installer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::pack {

// What kind of litter a file or folder name is, as a warning says it
// ("a version-control folder"), or nothing for a name a plus edition may
// well mean to ship.
std::optional<std::string_view> LitterKind(std::string_view name);

// True when the pattern matches the path, relative to the plus tree with
// `/` between its levels. A pattern without `/` matches the name of any
// level (so "*.bak" leaves out every .bak file and folder anywhere); one
// with `/` matches the whole path from the tree's top ("docs/draft",
// "docs/*.tmp"). `*` matches any characters but `/`, `?` one character but
// `/`, `**` as a whole level any number of levels ("**/old"), and a
// trailing `/` matches folders only. Case counts, as on the host.
bool PatternMatches(std::string_view pattern, std::string_view relativePath, bool isFolder);

// The first of the patterns that matches, or nothing.
std::optional<std::string> MatchingPattern(const std::vector<std::string>& patterns,
                                           std::string_view relativePath, bool isFolder);

// Why a pattern could never match a path below the tree ("" when it can):
// an empty one, one that starts with `/` or holds a `.` or `..` level.
std::string PatternProblem(std::string_view pattern);

}  // namespace qel::pack

namespace qel::pack {

// The litter kind of a record name (code page 437, `\` between levels): of
// its first level that is litter, as a folder's kind covers all inside it.
std::optional<std::string_view> RecordLitterKind(std::string_view recordName);

}  // namespace qel::pack
