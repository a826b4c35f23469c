#include "pack/build/litter.h"

#include <algorithm>
#include <array>

#include "pack/writer/dos_name_rules.h"

namespace qel::pack {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

struct LitterName {
  std::string_view name;
  std::string_view kind;
};

// Matched without regard to case: the desktops that write these names keep
// them on file systems that ignore it.
constexpr std::array kLitterNames = {
    LitterName{".git", "a version-control folder"},
    LitterName{".svn", "a version-control folder"},
    LitterName{".hg", "a version-control folder"},
    LitterName{".bzr", "a version-control folder"},
    LitterName{"CVS", "a version-control folder"},
    LitterName{"_darcs", "a version-control folder"},
    LitterName{".gitignore", "a version-control file"},
    LitterName{".gitattributes", "a version-control file"},
    LitterName{".gitmodules", "a version-control file"},
    LitterName{".hgignore", "a version-control file"},
    LitterName{".cvsignore", "a version-control file"},
    LitterName{".DS_Store", "a file the macOS Finder leaves"},
    LitterName{".AppleDouble", "a folder the macOS Finder leaves"},
    LitterName{"__MACOSX", "a folder macOS archives leave"},
    LitterName{"Thumbs.db", "a file Windows Explorer leaves"},
    LitterName{"ehthumbs.db", "a file Windows Explorer leaves"},
    LitterName{"desktop.ini", "a file Windows Explorer leaves"},
    LitterName{".directory", "a file the KDE desktop leaves"},
};

// Matches name from its start against pattern, both one level or a whole
// path: `*` and `?` stop at `/`.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && name[n] != '/' && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '/' && name[n] == '/') {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos && name[starN] != '/') {
      // The last `*` takes one more character, never a `/`.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string_view> Levels(std::string_view path) {
  std::vector<std::string_view> levels;
  while (true) {
    const std::size_t slash = path.find('/');
    levels.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return levels;
    path.remove_prefix(slash + 1);
  }
}

// Pattern levels against path levels, `**` taking any number of them.
bool LevelsMatch(const std::vector<std::string_view>& pattern, std::size_t p,
                 const std::vector<std::string_view>& path, std::size_t n) {
  if (p == pattern.size()) return n == path.size();
  if (pattern[p] == "**") {
    for (std::size_t skip = n; skip <= path.size(); ++skip) {
      if (LevelsMatch(pattern, p + 1, path, skip)) return true;
    }
    return false;
  }
  return n < path.size() && GlobMatches(pattern[p], path[n]) && LevelsMatch(pattern, p + 1, path, n + 1);
}

}  // namespace

std::optional<std::string_view> LitterKind(std::string_view name) {
  for (const LitterName& litter : kLitterNames) {
    if (SameIgnoringCase(name, litter.name)) return litter.kind;
  }
  if (name.size() > 1 && name.ends_with('~')) return "an editor's backup";
  if (name.size() > 2 && name.starts_with(".#")) return "an editor's lock file";
  if (name.size() > 2 && name.starts_with("._")) return "a file the macOS Finder leaves";
  for (const std::string_view swap : {".swp", ".swo", ".swx"}) {
    if (name.size() > swap.size() && name.ends_with(swap)) return "an editor's swap file";
  }
  return std::nullopt;
}

bool PatternMatches(std::string_view pattern, std::string_view relativePath, bool isFolder) {
  if (pattern.ends_with('/')) {
    if (!isFolder) return false;
    pattern.remove_suffix(1);
  }
  if (pattern.find('/') == std::string_view::npos) {
    const std::size_t slash = relativePath.rfind('/');
    return GlobMatches(pattern, slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1));
  }
  return LevelsMatch(Levels(pattern), 0, Levels(relativePath), 0);
}

std::optional<std::string> MatchingPattern(const std::vector<std::string>& patterns,
                                           std::string_view relativePath, bool isFolder) {
  for (const std::string& pattern : patterns) {
    if (PatternMatches(pattern, relativePath, isFolder)) return pattern;
  }
  return std::nullopt;
}

std::optional<std::string_view> RecordLitterKind(std::string_view recordName) {
  std::string_view rest = recordName;
  while (true) {
    const std::size_t separator = rest.find('\\');
    if (const auto kind = LitterKind(ShowRecordNameAsUtf8(rest.substr(0, separator)))) return kind;
    if (separator == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

std::string PatternProblem(std::string_view pattern) {
  if (pattern.empty() || pattern == "/") return "an empty pattern matches no file";
  if (pattern.starts_with('/')) {
    return "patterns are matched against paths relative to the plus directory, which never start with "
           "`/`; leave the leading `/` out";
  }
  std::string_view rest = pattern.ends_with('/') ? pattern.substr(0, pattern.size() - 1) : pattern;
  for (const std::string_view level : Levels(rest)) {
    if (level.empty() || level == "." || level == "..") {
      return "a path below the plus directory has no empty, `.` or `..` level; write the path as it "
             "lies below the directory";
    }
  }
  return "";
}

}  // namespace qel::pack
