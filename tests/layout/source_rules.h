// Rules the sources keep, checked by reading them as text: layers include
// only the layers below them, no file includes itself round a cycle, and every
// numbered place that raises a run-time error is used exactly once.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qel::test {

// Source text by path relative to the project ("src/tui/message_box.cpp").
using SourceTree = std::map<std::string, std::string>;

// The layer graph of cmake/layers.txt: each library's folders, the host it
// is built for, the libraries it uses and the headers others may include.
struct Layer {
  std::vector<std::string> folders;  // relative to the project, "src/platform/console"
  std::string host;                  // "linux" or "windows"; empty for both
  std::vector<std::string> uses;
  // As written after "doors:", include paths ("platform/dos_files/files.h"),
  // `*` standing for any name within a folder.
  std::vector<std::string> doors;
  bool doorsNamed = false;  // a "doors:" line was given, maybe empty
};
using LayerGraph = std::map<std::string, Layer>;

// Throws std::runtime_error for a line that is neither
// "library [host]: folders | uses" nor "library doors: headers".
LayerGraph ParseLayerGraph(const std::string& text);
LayerGraph ReadLayerGraph(const std::filesystem::path& projectDirectory);

// Every .h and .cpp below src/ and tools/ of the project.
SourceTree ReadSourceTree(const std::filesystem::path& projectDirectory);

// The "..." includes of a text, as written.
std::vector<std::string> QuotedIncludes(const std::string& text);

// The library a project path belongs to: the one that lists its folder, or
// the folder above its posix/ or win32/ folder. Empty for files outside them.
std::string LayerOf(const LayerGraph& graph, const std::string& path);

// One line per include that reaches a library the including file's library
// does not use, directly or through another: driver -> payload, tui, files ->
// platform -> core; the platform's front ends (terminal/, scripted/) use the
// platform, never the other way round; core uses nothing of the program; the
// tools use core and their own libraries only; nothing includes the driver.
// And one per include of another library's header that is not one of its
// doors.
std::vector<std::string> LayerViolations(const SourceTree& tree, const LayerGraph& graph);

// One line per folder of the tree that holds sources but no library of the
// graph, per library that uses one the graph does not have, per library
// without a "doors:" line and per door that names no header: such code would
// escape the rules.
std::vector<std::string> GraphProblems(const SourceTree& tree, const LayerGraph& graph);

// One line per file that does what only one host can where both hosts build
// it: a Windows header outside a win32/ folder, a POSIX header outside the
// host folders (a library built for that host only may have them anywhere),
// and per test of the host (_WIN32, __linux__ ...) in the libraries above the
// platform, which never know which host they run on.
std::vector<std::string> HostProblems(const SourceTree& tree, const LayerGraph& graph);

// One line per cycle among the files, a header and its .cpp counting as one
// unit ("src/driver/menu" includes "src/driver/upgrade" includes ...).
std::vector<std::string> IncludeCycles(const SourceTree& tree);

// One line per error site (ErrorSite::kName) listed in the table but raised
// nowhere, or raised at more than one place.
std::vector<std::string> ErrorSiteProblems(const SourceTree& tree, const std::string& tablePath);

}  // namespace qel::test
