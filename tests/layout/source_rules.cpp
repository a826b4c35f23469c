#include "layout/source_rules.h"

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The layer a project path belongs to; nothing for files outside the layers.
std::optional<std::string> LayerOf(const std::string& path) {
  static const std::pair<const char*, const char*> kFolders[] = {
      {"src/core/", "core"},                   {"src/platform/terminal/", "front end"},
      {"src/platform/scripted/", "front end"}, {"src/platform/", "platform"},
      {"src/files/", "files"},                 {"src/tui/", "tui"},
      {"src/payload/", "payload"},             {"src/driver/", "driver"},
      {"tools/", "tools"},
  };
  for (const auto& [folder, layer] : kFolders) {
    if (path.starts_with(folder)) return std::string(layer);
  }
  return std::nullopt;
}

// What each layer may include, itself among it.
bool MayInclude(const std::string& from, const std::string& to) {
  static const std::map<std::string, std::set<std::string>> kAllowed = {
      {"core", {"core"}},
      {"platform", {"platform", "core"}},
      {"front end", {"front end", "platform", "core"}},
      {"files", {"files", "platform", "core"}},
      {"tui", {"tui", "platform", "core"}},
      {"payload", {"payload", "files", "platform", "core"}},
      {"driver", {"driver", "payload", "tui", "files", "front end", "platform", "core"}},
      {"tools", {"tools", "core"}},
  };
  const auto allowed = kAllowed.find(from);
  return allowed != kAllowed.end() && allowed->second.contains(to);
}

// The project path an include names: "core/format.h" is src/core/format.h;
// the tools' own includes ("pack/lib/x.h", "cli.h") lie below tools/.
std::optional<std::string> ResolveInclude(const SourceTree& tree, const std::string& includer,
                                          const std::string& include) {
  const std::string beside = fs::path(includer).parent_path().string() + "/" + include;
  for (const std::string& candidate : {"src/" + include, "tools/" + include, beside}) {
    if (tree.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string UnitOf(const std::string& path) { return fs::path(path).replace_extension().string(); }

}  // namespace

SourceTree ReadSourceTree(const fs::path& projectDirectory) {
  SourceTree tree;
  for (const char* top : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(projectDirectory / top)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      tree[fs::relative(entry.path(), projectDirectory).string()] = ReadText(entry.path());
    }
  }
  return tree;
}

std::vector<std::string> QuotedIncludes(const std::string& text) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re", std::regex::multiline);
  std::vector<std::string> includes;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kInclude); it != std::sregex_iterator(); ++it) {
    includes.push_back((*it)[1]);
  }
  return includes;
}

std::vector<std::string> LayerViolations(const SourceTree& tree) {
  std::vector<std::string> violations;
  for (const auto& [path, text] : tree) {
    const std::optional<std::string> from = LayerOf(path);
    if (!from) continue;
    for (const std::string& include : QuotedIncludes(text)) {
      const std::optional<std::string> target = ResolveInclude(tree, path, include);
      if (!target) continue;  // generated headers (the build settings) and the like
      const std::optional<std::string> to = LayerOf(*target);
      if (to && !MayInclude(*from, *to)) {
        violations.push_back(path + " (" + *from + ") includes " + include + " (" + *to + ")");
      }
    }
  }
  return violations;
}

std::vector<std::string> IncludeCycles(const SourceTree& tree) {
  std::map<std::string, std::set<std::string>> uses;
  for (const auto& [path, text] : tree) {
    std::set<std::string>& used = uses[UnitOf(path)];
    for (const std::string& include : QuotedIncludes(text)) {
      if (const std::optional<std::string> target = ResolveInclude(tree, path, include)) {
        if (UnitOf(*target) != UnitOf(path)) used.insert(UnitOf(*target));
      }
    }
  }
  // A depth-first walk; a unit met again while it is still on the path closes a cycle.
  std::vector<std::string> cycles;
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  const std::function<void(const std::string&)> visit = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    for (const std::string& next : uses[unit]) {
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) cycle += *it + " -> ";
        cycles.push_back(cycle + next);
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[unit] = 2;
  };
  for (const auto& [unit, used] : uses) {
    if (state[unit] == 0) visit(unit);
  }
  return cycles;
}

std::vector<std::string> ErrorSiteProblems(const SourceTree& tree, const std::string& tablePath) {
  static const std::regex kListed(R"(SITE\((k\w+),\s*\d+\))");
  static const std::regex kRaised(R"(ErrorSite::(k\w+))");
  // The POSIX and the Windows implementation of a service (a file below a
  // win32/ folder) are never built together: a place may be raised once in
  // each, so that a report names the same place on either host.
  std::map<std::string, int> raised;
  std::map<std::string, int> raisedOnWindows;
  const auto table = tree.find(tablePath);
  if (table == tree.end()) return {"no table of error sites at " + tablePath};
  const std::string& listing = table->second;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), kListed); it != std::sregex_iterator(); ++it) {
    raised[(*it)[1]] = 0;
  }
  std::vector<std::string> problems;
  for (const auto& [path, text] : tree) {
    if (path == tablePath) continue;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kRaised); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      if (!raised.contains(name)) {
        problems.push_back(path + " raises " + name + ", which the table does not list");
        continue;
      }
      ++(path.find("/win32/") != std::string::npos ? raisedOnWindows : raised)[name];
    }
  }
  for (const auto& [name, count] : raised) {
    const int windowsCount = raisedOnWindows[name];
    if (count == 0 && windowsCount == 0) problems.push_back(name + " is listed but raised nowhere");
    if (count > 1) problems.push_back(name + " is raised at " + std::to_string(count) + " places");
    if (windowsCount > 1) {
      problems.push_back(name + " is raised at " + std::to_string(windowsCount) + " places on Windows");
    }
  }
  return problems;
}

}  // namespace qel::test
