#include "layout/source_rules.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The library whose folders hold a project path; nothing for files outside them.
std::optional<std::string> LayerOf(const LayerGraph& graph, const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  for (const auto& [name, layer] : graph) {
    if (std::find(layer.folders.begin(), layer.folders.end(), folder) != layer.folders.end()) return name;
  }
  return std::nullopt;
}

// Whether `from` is `to` or uses it, directly or through others.
bool MayInclude(const LayerGraph& graph, const std::string& from, const std::string& to) {
  std::set<std::string> reached;
  std::vector<std::string> pending = {from};
  while (!pending.empty()) {
    const std::string layer = pending.back();
    pending.pop_back();
    if (layer == to) return true;
    if (!reached.insert(layer).second) continue;
    const auto found = graph.find(layer);
    if (found != graph.end()) pending.insert(pending.end(), found->second.uses.begin(), found->second.uses.end());
  }
  return false;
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

LayerGraph ParseLayerGraph(const std::string& text) {
  LayerGraph graph;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(':');
    const std::size_t bar = line.find('|');
    if (colon == std::string::npos || bar == std::string::npos || bar < colon) {
      throw std::runtime_error("not \"library: folders | uses\": " + line);
    }
    // "windows NAME:" adds what only the Windows build takes to the library
    // NAME (or makes it): its win32/ folders and what they use.
    const std::string_view kWindows = "windows ";
    const bool windowsOnly = line.starts_with(kWindows);
    const std::size_t nameStart = windowsOnly ? kWindows.size() : 0;
    Layer& layer = graph[line.substr(nameStart, colon - nameStart)];
    for (std::string& folder : Words(line.substr(colon + 1, bar - colon - 1))) layer.folders.push_back(folder);
    for (std::string& used : Words(line.substr(bar + 1))) layer.uses.push_back(used);
  }
  return graph;
}

LayerGraph ReadLayerGraph(const fs::path& projectDirectory) {
  return ParseLayerGraph(ReadText(projectDirectory / "cmake" / "layers.txt"));
}

std::vector<std::string> GraphProblems(const SourceTree& tree, const LayerGraph& graph) {
  std::set<std::string> problems;
  for (const auto& [path, text] : tree) {
    if (!LayerOf(graph, path)) {
      problems.insert(fs::path(path).parent_path().string() + " holds sources but is no library's folder");
    }
  }
  for (const auto& [name, layer] : graph) {
    for (const std::string& used : layer.uses) {
      if (!graph.contains(used)) problems.insert(name + " uses " + used + ", which is no library");
    }
  }
  return {problems.begin(), problems.end()};
}

std::vector<std::string> LayerViolations(const SourceTree& tree, const LayerGraph& graph) {
  std::vector<std::string> violations;
  for (const auto& [path, text] : tree) {
    const std::optional<std::string> from = LayerOf(graph, path);
    if (!from) continue;
    for (const std::string& include : QuotedIncludes(text)) {
      const std::optional<std::string> target = ResolveInclude(tree, path, include);
      if (!target) continue;  // generated headers (the build settings) and the like
      const std::optional<std::string> to = LayerOf(graph, *target);
      if (to && !MayInclude(graph, *from, *to)) {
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
