/*
 * Checks how the words of a command line become an InstallerCommand, and what the usage text says.
 * Each ParseCase is handed to ParseInstallerCommand, and the action, the two flags and the log
 * path that come back are compared with it. For a line that must be refused only the action and
 * the presence of an explanation count. The usage text is tested on its own, as it depends on
 * nothing but the program's name.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.h"

namespace qel {
namespace {

using test::PrintTo;

// The defaults describe a refused line, so a case that leaves out its action expects kWrong.
// slashQuestion is passed on as the parser's second argument and decides whether /? asks for help.
struct ParseCase {
  std::string name;
  std::vector<std::string> arguments;
  bool slashQuestion = false;
  InstallerAction action = InstallerAction::kWrong;
  bool force = false;
  bool again = false;
  std::string logPath = "";  // empty: none
};

class ParseInstallerCommandTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseInstallerCommandTest, TakesTheLineAsAnAdministratorMeansIt) {
  const ParseCase& c = GetParam();
  const InstallerCommand command = ParseInstallerCommand(c.arguments, c.slashQuestion);
  EXPECT_EQ(command.action, c.action) << command.wrong;
  // The other fields of a refused command are not compared, so the parser may leave them in any
  // state.
  if (c.action == InstallerAction::kWrong) {
    EXPECT_FALSE(command.wrong.empty()) << "a usage error says what is wrong";
    return;
  }
  EXPECT_EQ(command.force, c.force);
  EXPECT_EQ(command.again, c.again);
  // No log and an empty path look alike here, but an empty path is refused as a usage error and
  // never gets this far.
  EXPECT_EQ(command.logPath.value_or(""), c.logPath);
}

using A = InstallerAction;
// --yes and --unattended stand for the same action, so giving both counts as giving it twice.
// --force and --again only modify an upgrade or a dry run and are wrong alone or with --check.
// --log goes with the screens as well as with the unattended upgrade, and the form with an equals
// sign keeps spaces in the name.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseInstallerCommandTest,
    ::testing::Values(
        ParseCase{"nothing is the screens", {}, false, A::kScreens},
        ParseCase{"help", {"--help"}, false, A::kHelp},
        ParseCase{"slash question on Windows", {"/?"}, true, A::kHelp},
        ParseCase{"slash question elsewhere is unknown", {"/?"}, false, A::kWrong},
        ParseCase{"version", {"--version"}, false, A::kVersion},
        ParseCase{"check", {"--check"}, false, A::kCheck},
        ParseCase{"list", {"--list"}, false, A::kList},
        ParseCase{"dry run forced", {"--dry-run", "--force"}, false, A::kDryRun, true},
        ParseCase{"unattended with everything", {"--force", "--unattended", "--again", "--log", "u.log"}, false,
                  A::kUnattended, true, true, "u.log"},
        ParseCase{"yes is unattended", {"--yes"}, false, A::kUnattended},
        ParseCase{"log with an equals sign", {"--yes", "--log=a b.log"}, false, A::kUnattended, false, false, "a b.log"},
        ParseCase{"log with the screens", {"--log", "s.log"}, false, A::kScreens, false, false, "s.log"},
        ParseCase{"log without a file", {"--yes", "--log"}, false, A::kWrong},
        ParseCase{"log with an empty file", {"--yes", "--log="}, false, A::kWrong},
        ParseCase{"log twice", {"--yes", "--log", "a", "--log=b"}, false, A::kWrong},
        ParseCase{"yes and unattended are one option twice", {"--yes", "--unattended"}, false, A::kWrong},
        ParseCase{"check twice", {"--check", "--check"}, false, A::kWrong},
        ParseCase{"two actions", {"--check", "--list"}, false, A::kWrong},
        ParseCase{"help with an action", {"--help", "--yes"}, false, A::kWrong},
        ParseCase{"force alone", {"--force"}, false, A::kWrong},
        ParseCase{"again with check", {"--check", "--again"}, false, A::kWrong},
        ParseCase{"log with check", {"--check", "--log", "c.log"}, false, A::kWrong},
        ParseCase{"unknown option", {"--upgrade"}, false, A::kWrong},
        ParseCase{"a DOS style switch", {"/S"}, true, A::kWrong},
        ParseCase{"a stray word", {"--yes", "now"}, false, A::kWrong}),
    test::NameFromMember<&ParseCase::name>{});

TEST(InstallerUsageTest, NamesEveryOptionAndTheProgramAsStarted) {
  const std::string usage = InstallerUsage("setup.exe");
  for (const char* option : {"--unattended", "--yes", "--force", "--again", "--dry-run", "--log FILE", "--check",
                             "--list", "--version", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(usage.rfind("Usage: setup.exe\n", 0), 0u);
  // The synopsis has to be the opening of the usage text word for word, so a change to one must
  // reach the other.
  EXPECT_EQ(usage.rfind(InstallerSynopsis("setup.exe"), 0), 0u);
}

}  // namespace
}  // namespace qel
