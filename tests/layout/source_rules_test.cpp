/*
 * Holds the project's sources to their layers, host folders and error-site table, and proves that
 * the checkers behind this find breaches. The tests of the project itself take the tree and the
 * layer graph from Project() and Graph() and expect an empty list of problems. The other tests
 * give the same checkers a small made-up tree, or a copy of the project's with something planted
 * in it, and compare the messages. A SourceTree maps a path from the project root to the file's
 * text, so planting is a change to a map and touches no file on disk.
 */
#include "layout/source_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace qel::test {
namespace {

// Gives each entry an indented line of its own for the message of a failed check; an empty list
// gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// The tree is read on the first call and kept for the rest of the process. It is shared and const,
// so a test that plants something works on a copy.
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
  // An empty tree would have no violations and an empty graph nothing to break, so one known
  // source and one known library are asked for before the result counts.
  ASSERT_TRUE(Project().contains("src/driver/menu.cpp")) << "the sources were not found";
  ASSERT_TRUE(Graph().contains("core")) << "the layer graph was not found";
  const std::vector<std::string> violations = LayerViolations(Project(), Graph());
  EXPECT_TRUE(violations.empty()) << Lines(violations);
}

TEST(SourceRules, EverySourceFolderIsALibraryOfTheGraph) {
  const std::vector<std::string> problems = GraphProblems(Project(), Graph());
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

TEST(SourceRules, TheProjectKeepsEachHostsCodeInItsHostFolders) {
  const std::vector<std::string> problems = HostProblems(Project(), Graph());
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

TEST(SourceRules, AFolderOutsideTheGraphAnUnknownUseAndAWrongDoorAreFound) {
  // A library's line is its name, an optional host in brackets, a colon, its folder, a bar and the
  // libraries it uses; its doors stand on a line of their own. Planted here are a door without a
  // header, a missing doors line, an unknown library and a pattern that matches nothing.
  const LayerGraph graph = ParseLayerGraph(
      "# comment\ncore: src/core |\ncore doors: core/format.h core/gone.h\n"
      "tui [linux]: src/tui | core platform\nwin [windows]: src/win | core\nwin doors: win/*.h\n");
  EXPECT_EQ(graph.at("tui").host, "linux");
  EXPECT_EQ(graph.at("core").host, "");
  const SourceTree tree = {{"src/core/format.h", ""},
                           {"src/core/posix/unique_fd.h", ""},
                           {"src/tui/box_text.h", ""},
                           {"src/tui/win32/console.cpp", ""},
                           {"src/extra/new.cpp", ""}};
  // Compared without sorting, so GraphProblems must also give its messages in this order, which is
  // alphabetical. The files in src/core/posix and src/tui/win32 cause no message, while src/extra
  // does.
  EXPECT_EQ(GraphProblems(tree, graph), (std::vector<std::string>{
                                            "core names the door core/gone.h, which is none of its headers",
                                            "src/extra holds sources but is no library's folder",
                                            "tui names no doors (a \"tui doors:\" line)",
                                            "tui uses platform, which is no library",
                                            "win names the door win/*.h, which is none of its headers"}));
  // A posix/ or win32/ folder directly below a library's folder belongs to that library. One level
  // further down belongs to none, and the answer is then an empty name.
  EXPECT_EQ(LayerOf(graph, "src/core/posix/unique_fd.h"), "core");
  EXPECT_EQ(LayerOf(graph, "src/tui/win32/console.cpp"), "tui");
  EXPECT_EQ(LayerOf(graph, "src/core/posix/deeper/x.h"), "");
  // The first text lacks the colon and the bar, the second names an unknown host. Both must throw,
  // so that a mistyped graph is never taken for a smaller one.
  EXPECT_THROW(ParseLayerGraph("core src/core\n"), std::runtime_error);
  EXPECT_THROW(ParseLayerGraph("core [dos]: src/core |\n"), std::runtime_error);
}

TEST(SourceRules, TheProjectHasNoIncludeCycle) {
  const std::vector<std::string> cycles = IncludeCycles(Project());
  EXPECT_TRUE(cycles.empty()) << Lines(cycles);
}

TEST(SourceRules, EveryErrorSiteIsRaisedAtExactlyOnePlace) {
  // The table is named by its path from the project root, in the form the tree uses for its keys.
  const std::vector<std::string> problems = ErrorSiteProblems(Project(), "src/platform/errors/error_sites.h");
  EXPECT_TRUE(problems.empty()) << Lines(problems);
}

// The checks find what is planted in a tree laid out like the project's.
TEST(SourceRules, UpwardIncludesAreFound) {
  // The headers are empty because only their paths matter: an include is traced to a library
  // through the file it names. qel_settings.h has no entry here, and its include is not reported.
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
  // Four of the eight includes are breaches. Payload may include the platform's console.h but not
  // the header of tui, and question_box.cpp stays within its own library and core. glyphs.h lies
  // below src/platform yet counts as frontend_terminal, so the graph decides and not the top
  // folder.
  EXPECT_EQ(found, (std::vector<std::string>{
                       "src/core/posix/atomic_file.cpp (core) includes platform/console/console.h (platform)",
                       "src/payload/payload_records.cpp (payload) includes tui/message_box.h (tui)",
                       "src/platform/dos_files/files.cpp (platform) includes platform/terminal/glyphs.h "
                       "(frontend_terminal)",
                       "tools/pack/cli.h (pack) includes driver/menu.h (driver)",
                   }));
}

// A header that is not one of its library's doors is included from inside
// the library only.
TEST(SourceRules, AnIncludeOfAnInternalHeaderFromOutsideIsFound) {
  // Here tui names only platform, and core comes in through platform's own line. The include of
  // core/posix/atomic_file.h is still reported for its door and not for its layer.
  const LayerGraph graph = ParseLayerGraph(
      "core: src/core |\ncore doors: core/format.h\nplatform: src/platform/dos_files | core\n"
      "platform doors: platform/dos_files/files.h\ntui: src/tui | platform\ntui doors: tui/*.h\n");
  const SourceTree tree = {
      {"src/core/format.h", ""},
      {"src/core/posix/atomic_file.h", ""},
      {"src/platform/dos_files/files.h", ""},
      {"src/platform/dos_files/posix/file_table.h", ""},
      {"src/platform/dos_files/posix/files.cpp",
       "#include \"platform/dos_files/posix/file_table.h\"\n#include \"core/format.h\"\n"},
      {"src/tui/message_box.h", ""},
      {"src/tui/message_box.cpp",
       "#include \"tui/message_box.h\"\n#include \"platform/dos_files/files.h\"\n"
       "#include \"platform/dos_files/posix/file_table.h\"\n#include \"core/posix/atomic_file.h\"\n"},
  };
  // Not sorted, so the messages must follow the order of the includes in the file. The platform's
  // own posix/files.cpp includes file_table.h without a message, being inside the library.
  EXPECT_EQ(LayerViolations(tree, graph),
            (std::vector<std::string>{
                "src/tui/message_box.cpp (tui) includes platform/dos_files/posix/file_table.h, which is none of "
                "the doors of platform",
                "src/tui/message_box.cpp (tui) includes core/posix/atomic_file.h, which is none of the doors of "
                "core",
            }));
  // The project's own graph: an internal header of the platform planted in the driver.
  SourceTree planted = Project();
  // The newline in front keeps the include on a line of its own, whatever the file's last line
  // ends with.
  planted["src/driver/menu.cpp"] += "\n#include \"platform/dos_files/dos_file_rules.h\"\n";
  // Violations the project already has are taken out below, so this test judges only what the
  // planted line adds.
  const std::vector<std::string> before = LayerViolations(Project(), Graph());
  std::vector<std::string> found;
  for (const std::string& violation : LayerViolations(planted, Graph())) {
    if (std::find(before.begin(), before.end(), violation) == before.end()) found.push_back(violation);
  }
  // ASSERT and not EXPECT, because found[0] must not be read when the list is empty.
  ASSERT_EQ(found.size(), 1u) << Lines(found);
  EXPECT_EQ(found[0], "src/driver/menu.cpp (driver) includes platform/dos_files/dos_file_rules.h, which is none "
                      "of the doors of platform");
}

// Planted in the project: code that only one host can build, where both do,
// and a driver that asks which host it runs on.
TEST(SourceRules, HostCodeOutsideItsHostFolderIsFound) {
  // One file to add to the project's tree, and the single message it must cause.
  struct Plant {
    std::string path;
    std::string text;
    std::string found;
  };
  // The first four include a header of one host in a folder that is not that host's; posix/ is as
  // wrong for <windows.h> as a shared folder. The last two test a host macro above the platform,
  // once with #ifdef and once with defined(). <vector> stands beside <sys/stat.h> and must not be
  // reported.
  const std::vector<Plant> plants = {
      {"src/platform/dos_files/planted.cpp", "#include <windows.h>\n",
       "src/platform/dos_files/planted.cpp includes <windows.h>, which only Windows has, outside a win32/ folder"},
      {"src/platform/dos_files/posix/planted.cpp", "#include <windows.h>\n",
       "src/platform/dos_files/posix/planted.cpp includes <windows.h>, which only Windows has, outside a win32/ "
       "folder"},
      {"src/platform/console/planted.cpp", "#include <vector>\n#  include <sys/stat.h>\n",
       "src/platform/console/planted.cpp includes <sys/stat.h>, which Windows lacks, outside a posix/ folder"},
      {"tools/zip_segments/planted.h", "#include <unistd.h>\n",
       "tools/zip_segments/planted.h includes <unistd.h>, which Windows lacks, outside a posix/ folder"},
      {"src/driver/planted.cpp", "int x;\n#ifdef _WIN32\nint y;\n#endif\n",
       "src/driver/planted.cpp (driver) asks which host it is built for; that choice belongs below the platform"},
      {"src/tui/planted.cpp", "#if defined(__linux__)\n#endif\n",
       "src/tui/planted.cpp (tui) asks which host it is built for; that choice belongs below the platform"},
  };
  // What the project has already is TheProjectKeepsEachHostsCodeInItsHostFolders's to tell.
  const std::vector<std::string> before = HostProblems(Project(), Graph());
  // Gives the messages a tree has beyond those in before. Messages are matched by their whole
  // text, so a plant must not cause one that the project already gives.
  const auto Added = [&before](const SourceTree& tree) {
    std::vector<std::string> added;
    for (const std::string& problem : HostProblems(tree, Graph())) {
      if (std::find(before.begin(), before.end(), problem) == before.end()) added.push_back(problem);
    }
    return added;
  };
  for (const Plant& plant : plants) {
    // Each plant gets a fresh copy of the project, so its list holds one message and not those of
    // the plants before it.
    SourceTree tree = Project();
    tree[plant.path] = plant.text;
    EXPECT_EQ(Added(tree), (std::vector<std::string>{plant.found})) << plant.path;
  }
  // What each host may do in its own folder, or in a library built for it alone.
  SourceTree allowed = Project();
  allowed["src/platform/dos_files/win32/planted.cpp"] = "#include <windows.h>\n";
  allowed["src/platform/dos_files/posix/planted.cpp"] = "#include <unistd.h>\n";
  // No posix/ folder is needed here, though tools/zip_segments is refused the same header above:
  // the difference is the host a library is built for.
  allowed["tools/pack/planted.cpp"] = "#include <unistd.h>\n";
  allowed["src/driver/planted.cpp"] = "// _WIN32 in a comment is no test\n";
  EXPECT_TRUE(Added(allowed).empty()) << Lines(Added(allowed));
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
  // Three includers and six headers above core make eighteen trees, each with exactly one breach
  // among otherwise permitted includes.
  for (const std::string includer : {"tools/pack/commands/verify.cpp", "tools/pkunzip/main.cpp", "src/core/dos_text.cpp"}) {
    for (const std::string& above : kAbove) {
      SourceTree tree = layers;
      tree[includer] = "#include \"core/format.h\"\n#include \"core/posix/write_all.h\"\n"
                       "#include \"zip_segments/segment_table.h\"\n#include \"" + above + "\"\n";
      // Core may not include zip_segments either, which would be a second violation. With the
      // header gone from the tree that include leads to no known file and is not reported, so the
      // count stays at one.
      if (includer.starts_with("src/core/")) tree.erase("tools/zip_segments/segment_table.h");
      const std::vector<std::string> found = LayerViolations(tree, Graph());
      ASSERT_EQ(found.size(), 1u) << includer << " including " << above << ":\n" << Lines(found);
      EXPECT_TRUE(found[0].starts_with(includer + " (")) << found[0];
      // The bracket after the path marks the message about a library that may not be used at all;
      // the message about doors has a comma there.
      EXPECT_TRUE(found[0].find("includes " + above + " (") != std::string::npos) << found[0];
    }
    // The counterpart: with core's headers alone the same includer must pass, so the violation
    // above does not come from them.
    SourceTree clean = layers;
    clean[includer] = "#include \"core/format.h\"\n#include \"core/posix/write_all.h\"\n";
    EXPECT_TRUE(LayerViolations(clean, Graph()).empty()) << includer << ":\n" << Lines(LayerViolations(clean, Graph()));
  }
}

// No file here includes itself in a circle, as both headers are empty. The cycle appears only when
// menu.h and menu.cpp count as one unit, and likewise upgrade. It is reported once, and main.cpp,
// which merely leads into it, is not part of it.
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
  // Emptying one source removes one of the two links, which is enough to break the cycle.
  fixed["src/driver/upgrade.cpp"] = "";
  EXPECT_TRUE(IncludeCycles(fixed).empty());
}

TEST(SourceRules, ErrorSitesUsedTwiceOrNeverAreFound) {
  const SourceTree tree = {
      {"src/platform/run/error_sites.h",
       "SITE(kOne, 101) \\\n  SITE(kTwo, 102) \\\n  SITE(kThree, 103) SITE(kFive, 105) SITE(kSix, 106)"},
      {"src/platform/run/a.cpp", "RaiseError(5, ErrorSite::kOne); RaiseError(5, ErrorSite::kTwo);"},
      {"src/platform/run/b.cpp", "RaiseError(5, ErrorSite::kOne); RaiseError(5, ErrorSite::kFour);"},
      // Once in the Windows implementation of a service beside its POSIX one
      // is one place a build; twice there is not, nor once there and once in
      // a file both hosts build.
      {"src/platform/run/posix/c.cpp", "RaiseError(5, ErrorSite::kFive);"},
      {"src/platform/run/win32/c.cpp", "RaiseError(5, ErrorSite::kFive); RaiseError(5, ErrorSite::kSix);"},
      {"src/platform/run/win32/d.cpp", "RaiseError(5, ErrorSite::kSix); RaiseError(5, ErrorSite::kTwo);"},
  };
  std::vector<std::string> found = ErrorSiteProblems(tree, "src/platform/run/error_sites.h");
  std::sort(found.begin(), found.end());
  // Places are counted for each host: a file in posix/ counts for Linux, one in win32/ for
  // Windows, any other for both. kTwo has a.cpp on Linux but a.cpp and win32/d.cpp on Windows, so
  // only Windows is named. kFive has one place on each and is fine. kSix has two on Windows and
  // none on Linux, and the missing one is not reported; only a site without any place, like
  // kThree, is.
  EXPECT_EQ(found, (std::vector<std::string>{
                       "kOne is raised at 2 places on Linux",
                       "kOne is raised at 2 places on Windows",
                       "kSix is raised at 2 places on Windows",
                       "kThree is listed but raised nowhere",
                       "kTwo is raised at 2 places on Windows",
                       "src/platform/run/b.cpp raises kFour, which the table does not list",
                   }));
}

}  // namespace
}  // namespace qel::test
