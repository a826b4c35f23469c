#include "layout/source_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace qel::test {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

const SourceTree& Project() {
  static const SourceTree tree = ReadSourceTree(QEL_SOURCE_DIR);
  return tree;
}

// The graph the build makes its libraries from.
const LayerGraph& Graph() {
  static const LayerGraph graph = ReadLayerGraph(QEL_SOURCE_DIR);
  return graph;
}

TEST(SourceRules, TheProjectKeepsItsLayers) {
  ASSERT_TRUE(Project().contains("src/driver/menu.cpp")) << "the sources were not found";
  ASSERT_TRUE(Graph().contains("core")) << "the layer graph was not found";
  const std::vector<std::string> violations = LayerViolations(Project(), Graph());
  EXPECT_TRUE(violations.empty()) << Lines(violations);
}

TEST(SourceRules, EverySourceFolderIsALibraryOfTheGraph) {
  const std::vector<std::string> problems = GraphProblems(Project(), Graph());
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

TEST(SourceRules, AFolderOutsideTheGraphAndAnUnknownUseAreFound) {
  const LayerGraph graph = ParseLayerGraph("# comment\ncore: src/core |\ntui: src/tui | core platform\n");
  const SourceTree tree = {{"src/core/format.h", ""}, {"src/tui/box_text.h", ""}, {"src/extra/new.cpp", ""}};
  EXPECT_EQ(GraphProblems(tree, graph), (std::vector<std::string>{
                                            "src/extra holds sources but is no library's folder",
                                            "tui uses platform, which is no library"}));
  EXPECT_THROW(ParseLayerGraph("core src/core\n"), std::runtime_error);
}

TEST(SourceRules, TheProjectHasNoIncludeCycle) {
  const std::vector<std::string> cycles = IncludeCycles(Project());
  EXPECT_TRUE(cycles.empty()) << Lines(cycles);
}

TEST(SourceRules, EveryErrorSiteIsRaisedAtExactlyOnePlace) {
  const std::vector<std::string> problems = ErrorSiteProblems(Project(), "src/platform/run/error_sites.h");
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// The checks find what is planted in a tree laid out like the project's.
TEST(SourceRules, UpwardIncludesAreFound) {
  const SourceTree tree = {
      {"src/driver/menu.h", ""},
      {"src/tui/message_box.h", ""},
      {"src/platform/console/console.h", ""},
      {"src/platform/terminal/glyphs.h", ""},
      {"src/core/posix/unique_fd.h", ""},
      {"tools/pack/cli.h", "#include \"driver/menu.h\"\n"},
      {"src/payload/payload_records.cpp", "#include \"tui/message_box.h\"\n#include \"platform/console/console.h\"\n"},
      {"src/platform/dos_files/files.cpp",
       "  #  include \"platform/terminal/glyphs.h\"\n#include \"qel_settings.h\"\n"},
      {"src/core/posix/atomic_file.cpp", "#include \"platform/console/console.h\"\n"},
      {"src/tui/question_box.cpp", "#include \"tui/message_box.h\"\n#include \"core/posix/unique_fd.h\"\n"},
  };
  std::vector<std::string> found = LayerViolations(tree, Graph());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "src/core/posix/atomic_file.cpp (core) includes platform/console/console.h (platform)",
                       "src/payload/payload_records.cpp (payload) includes tui/message_box.h (tui)",
                       "src/platform/dos_files/files.cpp (platform) includes platform/terminal/glyphs.h "
                       "(frontend_terminal)",
                       "tools/pack/cli.h (pack) includes driver/menu.h (driver)",
                   }));
}

// The tools share core with the installer and nothing above it; core
// includes only itself.
TEST(SourceRules, ToolsAndCoreIncludeOnlyCore) {
  const SourceTree layers = {
      {"src/core/format.h", ""},
      {"src/core/posix/write_all.h", ""},
      {"src/platform/dos_files/files.h", ""},
      {"src/platform/scripted/scripted_front_end.h", ""},
      {"src/files/version_file.h", ""},
      {"src/payload/payload_records.h", ""},
      {"src/tui/message_box.h", ""},
      {"src/driver/upgrade.h", ""},
      {"tools/zip_segments/segment_table.h", ""},
  };
  const std::vector<std::string> kAbove = {
      "platform/dos_files/files.h", "platform/scripted/scripted_front_end.h", "files/version_file.h",
      "payload/payload_records.h",  "tui/message_box.h",                      "driver/upgrade.h"};
  for (const std::string includer : {"tools/pack/commands/verify.cpp", "tools/pkunzip/main.cpp", "src/core/dos_text.cpp"}) {
    for (const std::string& above : kAbove) {
      SourceTree tree = layers;
      tree[includer] = "#include \"core/format.h\"\n#include \"core/posix/write_all.h\"\n"
                       "#include \"zip_segments/segment_table.h\"\n#include \"" + above + "\"\n";
      if (includer.starts_with("src/core/")) tree.erase("tools/zip_segments/segment_table.h");
      const std::vector<std::string> found = LayerViolations(tree, Graph());
      ASSERT_EQ(found.size(), 1u) << includer << " including " << above << ":\n" << Lines(found);
      EXPECT_TRUE(found[0].starts_with(includer + " (")) << found[0];
      EXPECT_TRUE(found[0].find("includes " + above + " (") != std::string::npos) << found[0];
    }
    SourceTree clean = layers;
    clean[includer] = "#include \"core/format.h\"\n#include \"core/posix/write_all.h\"\n";
    EXPECT_TRUE(LayerViolations(clean, Graph()).empty()) << includer << ":\n" << Lines(LayerViolations(clean, Graph()));
  }
}

TEST(SourceRules, CyclesAreFoundWithAHeaderAndItsSourceAsOneUnit) {
  const SourceTree tree = {
      {"src/driver/menu.h", ""},
      {"src/driver/menu.cpp", "#include \"driver/upgrade.h\"\n"},
      {"src/driver/upgrade.h", ""},
      {"src/driver/upgrade.cpp", "#include \"driver/menu.h\"\n"},
      {"src/driver/main.cpp", "#include \"driver/menu.h\"\n"},
  };
  EXPECT_EQ(IncludeCycles(tree), (std::vector<std::string>{
                                     "src/driver/menu -> src/driver/upgrade -> src/driver/menu"}));
  SourceTree fixed = tree;
  fixed["src/driver/upgrade.cpp"] = "";
  EXPECT_TRUE(IncludeCycles(fixed).empty());
}

TEST(SourceRules, ErrorSitesUsedTwiceOrNeverAreFound) {
  const SourceTree tree = {
      {"src/platform/run/error_sites.h", "SITE(kOne, 101) \\\n  SITE(kTwo, 102) \\\n  SITE(kThree, 103)"},
      {"src/platform/run/a.cpp", "RaiseError(5, ErrorSite::kOne); RaiseError(5, ErrorSite::kTwo);"},
      {"src/platform/run/b.cpp", "RaiseError(5, ErrorSite::kOne); RaiseError(5, ErrorSite::kFour);"},
      // Once in the Windows implementation of a service beside its POSIX one
      // is one place a build; twice there is not.
      {"src/platform/run/win32/c.cpp", "RaiseError(5, ErrorSite::kTwo); RaiseError(5, ErrorSite::kOne);"},
      {"src/platform/run/win32/d.cpp", "RaiseError(5, ErrorSite::kOne);"},
  };
  std::vector<std::string> found = ErrorSiteProblems(tree, "src/platform/run/error_sites.h");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "kOne is raised at 2 places",
                       "kOne is raised at 2 places on Windows",
                       "kThree is listed but raised nowhere",
                       "src/platform/run/b.cpp raises kFour, which the table does not list",
                   }));
}

}  // namespace
}  // namespace qel::test
