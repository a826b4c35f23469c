/*
 * Checks the project's sources as plain text, without compiling them. ReadSourceTree loads the
 * files into a map and ReadLayerGraph turns the layer file into a graph; the checks take these as
 * values and return one readable line per problem, so an empty list means that the rule holds.
 * LayerOf finds the library of a path and ResolveInclude the file behind a quoted include, and the
 * layer, host and cycle checks rest on one or both. The layer and host checks pass over files
 * without a library, which only GraphProblems reports, so it has to run beside them.
 */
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

// A file that cannot be opened gives an empty text, not an error.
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

// The slashes on both sides make the host a whole folder name: "src/a/posix/b.cpp" matches,
// "src/a/posix_b.cpp" does not.
bool InHostFolder(const std::string& path, std::string_view host) {
  return path.find("/" + std::string(host) + "/") != std::string::npos;
}

// Whether an include path matches a door, `*` standing for any name within a folder.
bool MatchesDoor(const std::string& door, const std::string& include) {
  const std::size_t star = door.find('*');
  if (star == std::string::npos) return door == include;
  const std::string before = door.substr(0, star);
  const std::string after = door.substr(star + 1);
  // Keeps the two halves from overlapping: "aba" starts with "ab" and ends with "ba", yet is too
  // short for "ab*ba". Without this the unsigned length below would wrap round.
  if (include.size() < before.size() + after.size()) return false;
  if (!include.starts_with(before) || !include.ends_with(after)) return false;
  const std::string name = include.substr(before.size(), include.size() - before.size() - after.size());
  return name.find('/') == std::string::npos;
}

bool IsDoor(const Layer& layer, const std::string& include) {
  return std::any_of(layer.doors.begin(), layer.doors.end(),
                     [&include](const std::string& door) { return MatchesDoor(door, include); });
}

}  // namespace

// Drops a trailing host folder and looks for exactly what is left:
// "src/platform/console/posix/a.cpp" is looked up as "src/platform/console". Parent folders are
// not tried, so each subfolder that holds sources must be listed itself.
std::string LayerOf(const LayerGraph& graph, const std::string& path) {
  std::string folder = fs::path(path).parent_path().string();
  for (const char* host : {"/posix", "/win32"}) {
    if (folder.ends_with(host)) folder.resize(folder.size() - std::string_view(host).size());
  }
  // The graph is ordered by name, so if two libraries list the same folder, the first by name gets
  // it.
  for (const auto& [name, layer] : graph) {
    if (std::find(layer.folders.begin(), layer.folders.end(), folder) != layer.folders.end()) return name;
  }
  return {};
}

namespace {

// Whether `from` is `to` or uses it, directly or through others.
bool MayInclude(const LayerGraph& graph, const std::string& from, const std::string& to) {
  // Layers already expanded. Skipping them lets the walk end even if the graph's uses run in a
  // circle.
  std::set<std::string> reached;
  std::vector<std::string> pending = {from};
  while (!pending.empty()) {
    const std::string layer = pending.back();
    pending.pop_back();
    if (layer == to) return true;
    if (!reached.insert(layer).second) continue;
    const auto found = graph.find(layer);
    // A used name that the graph lacks is a dead end here; GraphProblems reports it.
    if (found != graph.end()) pending.insert(pending.end(), found->second.uses.begin(), found->second.uses.end());
  }
  return false;
}

// The project path an include names: "core/format.h" is src/core/format.h;
// the tools' own includes ("pack/lib/x.h", "cli.h") lie below tools/.
std::optional<std::string> ResolveInclude(const SourceTree& tree, const std::string& includer,
                                          const std::string& include) {
  const std::string beside = fs::path(includer).parent_path().string() + "/" + include;
  // The order decides when several exist: "cli.h" included from tools/pack/main.cpp is tried as
  // src/cli.h, tools/cli.h and last tools/pack/cli.h.
  for (const std::string& candidate : {"src/" + include, "tools/" + include, beside}) {
    if (tree.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

// Path without its extension, so that src/tui/box.h and src/tui/box.cpp both become "src/tui/box".
std::string UnitOf(const std::string& path) { return fs::path(path).replace_extension().string(); }

}  // namespace

// The recursive iterator throws if src/ or tools/ is missing.
SourceTree ReadSourceTree(const fs::path& projectDirectory) {
  SourceTree tree;
  for (const char* top : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(projectDirectory / top)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      // Keys are relative to the project so that they begin with src/ or tools/, the prefixes that
      // ResolveInclude puts before an include and GraphProblems takes off again.
      tree[fs::relative(entry.path(), projectDirectory).string()] = ReadText(entry.path());
    }
  }
  return tree;
}

std::vector<std::string> QuotedIncludes(const std::string& text) {
  // With multiline, ^ matches at every line start. Only white space may stand before the #, so an
  // include behind // is not counted. Group 1 is the name without its quotes.
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re", std::regex::multiline);
  std::vector<std::string> includes;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kInclude); it != std::sregex_iterator(); ++it) {
    includes.push_back((*it)[1]);
  }
  return includes;
}

LayerGraph ParseLayerGraph(const std::string& text) {
  // For "files [linux]: src/files | core" the groups are 1 "files", 3 "linux", 4 the folders and 5
  // the uses; group 2 is just the optional bracket.
  static const std::regex kLibrary(R"(^([a-z_]+)( \[(linux|windows)\])?:([^|]*)\|(.*)$)");
  static const std::regex kDoors(R"(^([a-z_]+) doors:(.*)$)");
  LayerGraph graph;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::smatch match;
    if (std::regex_match(line, match, kDoors)) {
      // operator[] creates the library if needed, so its two lines may come in either order. A
      // library with only a doors line keeps an empty folder list, which GraphProblems reports.
      Layer& layer = graph[match[1]];
      layer.doorsNamed = true;
      for (std::string& door : Words(match[2])) layer.doors.push_back(door);
      continue;
    }
    if (!std::regex_match(line, match, kLibrary)) {
      throw std::runtime_error("not \"library [host]: folders | uses\" nor \"library doors: headers\": " + line);
    }
    Layer& layer = graph[match[1]];
    // Without a bracket the group is unmatched and gives an empty string, which stands for both
    // hosts.
    layer.host = match[3];
    for (std::string& folder : Words(match[4])) layer.folders.push_back(folder);
    for (std::string& used : Words(match[5])) layer.uses.push_back(used);
  }
  return graph;
}

// A missing layers.txt reads as empty text and so gives an empty graph instead of throwing;
// GraphProblems then reports every folder that holds sources.
LayerGraph ReadLayerGraph(const fs::path& projectDirectory) {
  return ParseLayerGraph(ReadText(projectDirectory / "cmake" / "layers.txt"));
}

std::vector<std::string> GraphProblems(const SourceTree& tree, const LayerGraph& graph) {
  // A set, so that a folder with ten stray files gives one line, and the result comes out sorted.
  std::set<std::string> problems;
  for (const auto& [path, text] : tree) {
    if (LayerOf(graph, path).empty()) {
      problems.insert(fs::path(path).parent_path().string() + " holds sources but is no library's folder");
    }
  }
  for (const auto& [library, layer] : graph) {
    const std::string& name = library;  // clang before 16 captures no structured binding
    if (layer.folders.empty()) problems.insert(name + " has doors but no folders");
    if (!layer.doorsNamed) problems.insert(name + " names no doors (a \"" + name + " doors:\" line)");
    for (const std::string& used : layer.uses) {
      if (!graph.contains(used)) problems.insert(name + " uses " + used + ", which is no library");
    }
    for (const std::string& door : layer.doors) {
      // A door must match a header of this very library; one that fits only another library's
      // header is reported.
      const bool found = std::any_of(tree.begin(), tree.end(), [&](const auto& entry) {
        const std::string& path = entry.first;
        if (!path.ends_with(".h") || LayerOf(graph, path) != name) return false;
        const std::size_t root = path.find('/');  // src/ or tools/
        // Doors are written like includes, without the top folder: "src/tui/box.h" is compared as
        // "tui/box.h".
        return MatchesDoor(door, path.substr(root + 1));
      });
      if (!found) problems.insert(name + " names the door " + door + ", which is none of its headers");
    }
  }
  return {problems.begin(), problems.end()};
}

std::vector<std::string> LayerViolations(const SourceTree& tree, const LayerGraph& graph) {
  std::vector<std::string> violations;
  for (const auto& [path, text] : tree) {
    const std::string from = LayerOf(graph, path);
    if (from.empty()) continue;
    for (const std::string& include : QuotedIncludes(text)) {
      const std::optional<std::string> target = ResolveInclude(tree, path, include);
      if (!target) continue;  // generated headers (the build settings) and the like
      const std::string to = LayerOf(graph, *target);
      // Within one library, doors do not matter.
      if (to.empty() || to == from) continue;
      // Doors are looked at only once the layer itself is allowed, so an include gives at most one
      // line. The door is compared with the include as written, not with the resolved path.
      // graph.at cannot throw, since LayerOf returned a key of the graph.
      if (!MayInclude(graph, from, to)) {
        violations.push_back(path + " (" + from + ") includes " + include + " (" + to + ")");
      } else if (!IsDoor(graph.at(to), include)) {
        violations.push_back(path + " (" + from + ") includes " + include + ", which is none of the doors of " + to);
      }
    }
  }
  return violations;
}

namespace {

// Headers that only Windows has, and headers of POSIX that Windows lacks.
bool IsWindowsHeader(const std::string& header) {
  static const std::set<std::string> kWindows = {
      "windows.h", "winbase.h", "winternl.h", "winioctl.h", "bcrypt.h", "io.h",       "conio.h",
      "direct.h",  "shlobj.h",  "shellapi.h", "ntstatus.h", "aclapi.h", "process.h", "tlhelp32.h"};
  return kWindows.contains(header);
}

bool IsPosixHeader(const std::string& header) {
  static const std::set<std::string> kPosix = {
      "unistd.h", "fcntl.h",  "dirent.h", "termios.h", "poll.h",  "pthread.h", "signal.h", "spawn.h",
      "pwd.h",    "grp.h",    "sched.h",  "pty.h",     "utmp.h",  "dlfcn.h",   "libgen.h", "fnmatch.h",
      "glob.h",   "ftw.h",    "semaphore.h", "syslog.h", "termio.h", "mntent.h", "utime.h", "langinfo.h"};
  // These prefixes take in whole families, "sys/stat.h" and "sys/mount.h" alike, without naming
  // each header above.
  return kPosix.contains(header) || header.starts_with("sys/") || header.starts_with("linux/") ||
         header.starts_with("netinet/") || header.starts_with("arpa/");
}

// Counterpart of QuotedIncludes for angle brackets. Names keep their folder, which the prefix
// tests of IsPosixHeader need.
std::vector<std::string> SystemIncludes(const std::string& text) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*<([^>]+)>)re", std::regex::multiline);
  std::vector<std::string> includes;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kInclude); it != std::sregex_iterator(); ++it) {
    includes.push_back((*it)[1]);
  }
  return includes;
}

// The libraries above the platform: they never know which host they run on.
bool AbovePlatform(const std::string& layer) {
  // A fixed list, apart from layers.txt: a new library above the platform must be added here too,
  // or HostProblems will not search it for host tests.
  return layer == "files" || layer == "tui" || layer == "payload" || layer == "driver";
}

}  // namespace

std::vector<std::string> HostProblems(const SourceTree& tree, const LayerGraph& graph) {
  // Finds a host macro anywhere on a conditional line, as in "#if defined(_WIN32)". The word
  // boundaries leave longer names such as _WIN32_WINNT alone.
  static const std::regex kHostTest(R"re(^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__MINGW32__|__MINGW64__|__linux__|__unix__|__APPLE__|_POSIX_VERSION)\b)re",
                                    std::regex::multiline);
  std::vector<std::string> problems;
  for (const auto& [path, text] : tree) {
    const std::string layer = LayerOf(graph, path);
    if (layer.empty()) continue;
    const std::string& host = graph.at(layer).host;
    for (const std::string& header : SystemIncludes(text)) {
      // A library built for Windows only may use these headers in any folder; one built for both
      // hosts needs a win32/ folder.
      if (IsWindowsHeader(header) && host != "windows" && !InHostFolder(path, "win32")) {
        problems.push_back(path + " includes <" + header + ">, which only Windows has, outside a win32/ folder");
      }
      // The C run-time of Windows has some of them too, for its own files.
      if (IsPosixHeader(header) && host != "linux" && !InHostFolder(path, "posix") && !InHostFolder(path, "win32")) {
        problems.push_back(path + " includes <" + header + ">, which Windows lacks, outside a posix/ folder");
      }
    }
    // One search per file, so a file gives one line however many such tests it holds.
    if (AbovePlatform(layer) && std::regex_search(text, kHostTest)) {
      problems.push_back(path + " (" + layer + ") asks which host it is built for; that choice belongs below the platform");
    }
  }
  return problems;
}

std::vector<std::string> IncludeCycles(const SourceTree& tree) {
  std::map<std::string, std::set<std::string>> uses;
  for (const auto& [path, text] : tree) {
    // Makes an entry even for a unit that includes nothing. Every resolved target is a file of the
    // tree, so the walk below finds each unit already in the map.
    std::set<std::string>& used = uses[UnitOf(path)];
    for (const std::string& include : QuotedIncludes(text)) {
      if (const std::optional<std::string> target = ResolveInclude(tree, path, include)) {
        // A .cpp that includes its own header would otherwise count as a cycle of one unit.
        if (UnitOf(*target) != UnitOf(path)) used.insert(UnitOf(*target));
      }
    }
  }
  // A depth-first walk; a unit met again while it is still on the path closes a cycle.
  std::vector<std::string> cycles;
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  // A std::function, because the lambda has to call itself by name.
  const std::function<void(const std::string&)> visit = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    for (const std::string& next : uses[unit]) {
      // Missing entries start at 0, not yet visited. With a, b, c on the path and c using b, the
      // text becomes "b -> c -> b"; a only led there and is left out.
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) cycle += *it + " -> ";
        cycles.push_back(cycle + next);
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    // Done units are not walked again, so a cycle is not reported afresh from each unit that leads
    // into it.
    state[unit] = 2;
  };
  for (const auto& [unit, used] : uses) {
    if (state[unit] == 0) visit(unit);
  }
  return cycles;
}

std::vector<std::string> ErrorSiteProblems(const SourceTree& tree, const std::string& tablePath) {
  static const std::regex kListed(R"(SITE\((k\w+),\s*\d+\))");
  // Any mention of the name in this form counts as raising it, even one in a comment.
  static const std::regex kRaised(R"(ErrorSite::(k\w+))");
  // The POSIX and the Windows implementation of a service (files below a
  // posix/ or a win32/ folder) are never built together: a place may be
  // raised once in each, so that a report names the same place on either
  // host; a place raised in a file both hosts build counts on both.
  std::map<std::string, int> raisedOnLinux;
  // A place raised in a shared file and again in a posix/ file counts 2 on Linux and 1 on Windows,
  // so only Linux is reported. Once in posix/ and once in win32/ counts 1 on each and passes.
  std::map<std::string, int> raisedOnWindows;
  const auto table = tree.find(tablePath);
  // Stops here, since without the table every raised place would be reported as unlisted.
  if (table == tree.end()) return {"no table of error sites at " + tablePath};
  const std::string& listing = table->second;
  std::set<std::string> listed;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), kListed); it != std::sregex_iterator(); ++it) {
    listed.insert((*it)[1]);
  }
  std::vector<std::string> problems;
  for (const auto& [path, text] : tree) {
    if (path == tablePath) continue;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kRaised); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      if (!listed.contains(name)) {
        problems.push_back(path + " raises " + name + ", which the table does not list");
        continue;
      }
      if (!InHostFolder(path, "win32")) ++raisedOnLinux[name];
      if (!InHostFolder(path, "posix")) ++raisedOnWindows[name];
    }
  }
  for (const std::string& name : listed) {
    const int linuxCount = raisedOnLinux[name];
    const int windowsCount = raisedOnWindows[name];
    // Both counts must be zero: a place raised on one host only is in use.
    if (linuxCount == 0 && windowsCount == 0) problems.push_back(name + " is listed but raised nowhere");
    if (linuxCount > 1) problems.push_back(name + " is raised at " + std::to_string(linuxCount) + " places on Linux");
    if (windowsCount > 1) {
      problems.push_back(name + " is raised at " + std::to_string(windowsCount) + " places on Windows");
    }
  }
  return problems;
}

}  // namespace qel::test
