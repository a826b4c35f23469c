// The packer's help made from its table of commands, as functions and from
// the real packer.
#include <gtest/gtest.h>

#include <string>

#include "pack/subcommand.h"
#include "support/child_process.h"

namespace qel::test {
namespace {

// The list of commands is made from the table: each command's own command
// line, with its summary at one column or, for a long command line, below it.
TEST(PackerHelpTest, ListsEveryCommandOfTheTableWithItsOwnCommandLine) {
  const pack::Command shortOne = {"cab", "upgr62-pack cab DIR OUT", "write the container", "", nullptr};
  const pack::Command longOne = {"decode", "upgr62-pack decode [--raw] IN OUT",
                                 "decode IN\ninto OUT", "", nullptr};
  const pack::Command* const table[] = {&shortOne, &longOne};

  const std::string help = pack::PackerHelp(table);

  EXPECT_TRUE(help.starts_with("Usage: upgr62-pack COMMAND [ARGUMENTS]\n\nCommands:\n"
                               "  cab DIR OUT        write the container\n"
                               "  decode [--raw] IN OUT\n"
                               "                     decode IN\n"
                               "                     into OUT\n"
                               "\n"))
      << help;
  EXPECT_NE(help.find("\"upgr62-pack COMMAND --help\" describes a command"), std::string::npos);
}

TEST(PackerHelpTest, ACommandsHelpIsItsCommandLineAndItsDescription) {
  const pack::Command command = {"cab", "upgr62-pack cab DIR OUT", "", "Writes OUT.\n", nullptr};
  EXPECT_EQ(pack::CommandHelp(command), "Usage: upgr62-pack cab DIR OUT\n\nWrites OUT.\n");
}

// The real packer: every command's help begins with the command line that
// the packer's own help lists.
TEST(PackerHelpTest, ThePackersHelpAgreesWithEveryCommandsHelp) {
  const ProcessResult help = RunProcess(KitProgram("upgr62-pack"), {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::string commands = help.out.substr(0, help.out.find("\n\n\""));
  std::size_t listed = 0;
  for (std::size_t at = commands.find("\n  "); at != std::string::npos; at = commands.find("\n  ", at + 1)) {
    if (commands[at + 3] == ' ') continue;  // a summary's line
    const std::string line = commands.substr(at + 3, commands.find('\n', at + 1) - at - 3);
    const std::string name = line.substr(0, line.find(' '));
    const ProcessResult own = RunProcess(KitProgram("upgr62-pack"), {name, "--help"});
    ASSERT_EQ(own.status, 0) << name << ": " << own.err;
    const std::string usage = own.out.substr(0, own.out.find('\n'));
    const std::string commandLine = usage.substr(std::string("Usage: upgr62-pack ").size());
    EXPECT_TRUE(line.starts_with(commandLine)) << "listed: " << line << "\nits help: " << usage;
    ++listed;
  }
  EXPECT_EQ(listed, 10u) << help.out;
}

}  // namespace
}  // namespace qel::test
