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

// The layer graph of cmake/layers.txt: each library's folders and the
// libraries it uses.
struct Layer {
  std::vector<std::string> folders;  // relative to the project, "src/platform/console"
  std::vector<std::string> uses;
};
using LayerGraph = std::map<std::string, Layer>;

// Throws std::runtime_error for a line that is not "library: folders | uses".
LayerGraph ParseLayerGraph(const std::string& text);
LayerGraph ReadLayerGraph(const std::filesystem::path& projectDirectory);

// Every .h and .cpp below src/ and tools/ of the project.
SourceTree ReadSourceTree(const std::filesystem::path& projectDirectory);

// The "..." includes of a text, as written.
std::vector<std::string> QuotedIncludes(const std::string& text);

// One line per include that reaches a library the including file's library
// does not use, directly or through another: driver -> payload, tui, files ->
// platform -> core; the platform's front ends (terminal/, scripted/) use the
// platform, never the other way round; core uses nothing of the program; the
// tools use core and their own libraries only; nothing includes the driver.
std::vector<std::string> LayerViolations(const SourceTree& tree, const LayerGraph& graph);

// One line per folder of the tree that holds sources but no library of the
// graph, and per library that uses one the graph does not have: such code
// would escape the rules.
std::vector<std::string> GraphProblems(const SourceTree& tree, const LayerGraph& graph);

// One line per cycle among the files, a header and its .cpp counting as one
// unit ("src/driver/menu" includes "src/driver/upgrade" includes ...).
std::vector<std::string> IncludeCycles(const SourceTree& tree);

// One line per error site (ErrorSite::kName) listed in the table but raised
// nowhere, or raised at more than one place.
std::vector<std::string> ErrorSiteProblems(const SourceTree& tree, const std::string& tablePath);

}  // namespace qel::test
