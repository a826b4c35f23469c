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

// Every .h and .cpp below src/ and tools/ of the project.
SourceTree ReadSourceTree(const std::filesystem::path& projectDirectory);

// The "..." includes of a text, as written.
std::vector<std::string> QuotedIncludes(const std::string& text);

// One line per include that reaches a layer the including file may not use:
// driver -> payload, tui, files -> platform -> core; the platform's front
// ends (terminal/, scripted/) use the platform, never the other way round;
// core uses nothing of the program; the tools use core and their own code
// only; nothing includes the driver.
std::vector<std::string> LayerViolations(const SourceTree& tree);

// One line per cycle among the files, a header and its .cpp counting as one
// unit ("src/driver/menu" includes "src/driver/upgrade" includes ...).
std::vector<std::string> IncludeCycles(const SourceTree& tree);

// One line per error site (ErrorSite::kName) listed in the table but raised
// nowhere, or raised at more than one place.
std::vector<std::string> ErrorSiteProblems(const SourceTree& tree, const std::string& tablePath);

}  // namespace qel::test
