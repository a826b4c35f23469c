#include "layout/source_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(SourceRules, TheProjectKeepsItsLayers) {
  ASSERT_TRUE(Project().contains("src/driver/startup.cpp")) << "the sources were not found";
  const std::vector<std::string> violations = LayerViolations(Project());
  EXPECT_TRUE(violations.empty()) << Lines(violations);
}

TEST(SourceRules, TheProjectHasNoIncludeCycle) {
  const std::vector<std::string> cycles = IncludeCycles(Project());
  EXPECT_TRUE(cycles.empty()) << Lines(cycles);
}

TEST(SourceRules, EveryErrorSiteIsRaisedAtExactlyOnePlace) {
  const std::vector<std::string> problems = ErrorSiteProblems(Project(), "src/platform/error_sites.h");
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// The checks find what is planted in a tree laid out like the project's.
TEST(SourceRules, UpwardIncludesAreFound) {
  const SourceTree tree = {
      {"src/driver/startup.h", ""},
      {"src/tui/message_box.h", ""},
      {"src/platform/console.h", ""},
      {"src/platform/terminal/glyphs.h", ""},
      {"src/platform/posix/unique_fd.h", ""},
      {"tools/pack/cli.h", "#include \"driver/startup.h\"\n"},
      {"src/payload/format.cpp", "#include \"tui/message_box.h\"\n#include \"platform/console.h\"\n"},
      {"src/platform/files.cpp", "  #  include \"platform/terminal/glyphs.h\"\n#include \"qel_settings.h\"\n"},
      {"src/platform/posix/atomic_file.cpp", "#include \"platform/console.h\"\n"},
      {"src/tui/question_box.cpp", "#include \"tui/message_box.h\"\n#include \"platform/posix/unique_fd.h\"\n"},
  };
  std::vector<std::string> found = LayerViolations(tree);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "src/payload/format.cpp (payload) includes tui/message_box.h (tui)",
                       "src/platform/files.cpp (platform) includes platform/terminal/glyphs.h (front end)",
                       "src/platform/posix/atomic_file.cpp (posix) includes platform/console.h (platform)",
                       "tools/pack/cli.h (tools) includes driver/startup.h (driver)",
                   }));
}

TEST(SourceRules, CyclesAreFoundWithAHeaderAndItsSourceAsOneUnit) {
  const SourceTree tree = {
      {"src/driver/startup.h", ""},
      {"src/driver/startup.cpp", "#include \"driver/upgrade.h\"\n"},
      {"src/driver/upgrade.h", ""},
      {"src/driver/upgrade.cpp", "#include \"driver/startup.h\"\n"},
      {"src/driver/main.cpp", "#include \"driver/startup.h\"\n"},
  };
  EXPECT_EQ(IncludeCycles(tree), (std::vector<std::string>{
                                     "src/driver/startup -> src/driver/upgrade -> src/driver/startup"}));
  SourceTree fixed = tree;
  fixed["src/driver/upgrade.cpp"] = "";
  EXPECT_TRUE(IncludeCycles(fixed).empty());
}

TEST(SourceRules, ErrorSitesUsedTwiceOrNeverAreFound) {
  const SourceTree tree = {
      {"src/platform/error_sites.h", "SITE(kOne, 101) \\\n  SITE(kTwo, 102) \\\n  SITE(kThree, 103)"},
      {"src/platform/a.cpp", "RaiseError(5, ErrorSite::kOne); RaiseError(5, ErrorSite::kTwo);"},
      {"src/platform/b.cpp", "RaiseError(5, ErrorSite::kOne); RaiseError(5, ErrorSite::kFour);"},
  };
  std::vector<std::string> found = ErrorSiteProblems(tree, "src/platform/error_sites.h");
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "kOne is raised at 2 places",
                       "kThree is listed but raised nowhere",
                       "src/platform/b.cpp raises kFour, which the table does not list",
                   }));
}

}  // namespace
}  // namespace qel::test
