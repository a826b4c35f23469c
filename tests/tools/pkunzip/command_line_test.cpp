// pkunzip's command line, one parser for both hosts (this file runs in the
// Linux and in the Windows test programs): the installer's own line, the
// option letters in either case as DOS programs took them, --help and
// --version, and every line that is refused.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pkunzip/command_line.h"

namespace qel::pkunzip {
namespace {

using Action = CommandLine::Action;

// One command line, without the program name, and what the parser must make of it. Fields after
// the action have defaults, so a row stops where it has no more to say; the refused lines fill the
// ones between only to reach the message.
struct LineCase {
  const char* label;
  std::vector<std::string> arguments;
  Action action;
  bool overwrite = false;
  std::string archive = {};
  std::string directory = {};
  // The exact message of a refused line. It is compared in every row, so lines that are accepted
  // must leave it empty.
  std::string wrong = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase; failures then show the label instead of the raw bytes.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }

class PkunzipCommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PkunzipCommandLineTest, ReadsAsBothHostsRead) {
  const LineCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.arguments);
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.wrong, c.wrong);
  // For help, version and refused lines the remaining fields are left open: in "a.zip -?" the
  // parser may or may not have stored the archive before it met the option.
  if (c.action != Action::kExtract) return;
  EXPECT_EQ(line.overwrite, c.overwrite);
  EXPECT_EQ(line.archive, c.archive);
  EXPECT_EQ(line.directory, c.directory);
}

// Arguments are judged from left to right and the first that settles the matter wins: "--version
// -x" is a version request, while "-x --help" is a fault. Single letters are taken in either case
// but long options only in lower case. The labels become test names, so each must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, PkunzipCommandLineTest,
    ::testing::Values(
        // The line the installer runs.
        LineCase{"InstallersLine", {"-o", "qel62pls.zip"}, Action::kExtract, true, "qel62pls.zip"},
        LineCase{"UpperCaseOption", {"-O", "QEL62PLS.ZIP"}, Action::kExtract, true, "QEL62PLS.ZIP"},
        LineCase{"OptionAfterTheArchive", {"a.zip", "-O", "out"}, Action::kExtract, true, "a.zip", "out"},
        LineCase{"KeepsExistingFiles", {"a.zip", "out"}, Action::kExtract, false, "a.zip", "out"},
        LineCase{"DashDashEndsTheOptions", {"--", "-o"}, Action::kExtract, false, "-o"},
        LineCase{"ALoneDashIsAName", {"-"}, Action::kExtract, false, "-"},
        LineCase{"Help", {"--help"}, Action::kHelp},
        LineCase{"ShortHelpInEitherCase", {"-H"}, Action::kHelp},
        LineCase{"QuestionMarkHelp", {"a.zip", "-?"}, Action::kHelp},
        LineCase{"Version", {"--version"}, Action::kVersion},
        LineCase{"VersionBeforeAFault", {"--version", "-x"}, Action::kVersion},
        LineCase{"HelpAfterDashDashIsAName", {"--", "--help"}, Action::kExtract, false, "--help"},
        LineCase{"NoArchive", {}, Action::kWrong, false, {}, {}, "no archive named"},
        LineCase{"OnlyTheOption", {"-o"}, Action::kWrong, false, {}, {}, "no archive named"},
        LineCase{"UnknownOption", {"-x", "a.zip"}, Action::kWrong, false, {}, {}, "unknown option \"-x\""},
        LineCase{"LongVersionOnly", {"--VERSION"}, Action::kWrong, false, {}, {}, "unknown option \"--VERSION\""},
        LineCase{"FaultBeforeHelp", {"-x", "--help"}, Action::kWrong, false, {}, {}, "unknown option \"-x\""},
        LineCase{"TooMany",
                 {"a.zip", "out", "more"},
                 Action::kWrong,
                 false,
                 {},
                 {},
                 "too many arguments: only ARCHIVE and DIRECTORY are taken"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(PkunzipUsageTest, NamesBothSpellingsOfTheOptionTheHostsNotesAndTheStatuses) {
  const std::string usage = UsageText("Methods: of this host.\n");
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(usage.rfind("Usage: pkunzip [-o] ARCHIVE [DIRECTORY]\n", 0), 0u);
  EXPECT_NE(usage.find("  -o, -O "), std::string::npos);
  EXPECT_NE(usage.find("--version"), std::string::npos);
  // The host's note must come straight after the general text and be followed by an empty line; it
  // brings its own line end.
  EXPECT_NE(usage.find("are refused.\nMethods: of this host.\n\n"), std::string::npos) << usage;
  // The line break is part of the expected text, so rewrapping the usage text means changing this
  // string too.
  EXPECT_NE(usage.find("3 when the archive cannot be read as a ZIP archive, 12 when\nits entries overlap"),
            std::string::npos);
}

}  // namespace
}  // namespace qel::pkunzip
