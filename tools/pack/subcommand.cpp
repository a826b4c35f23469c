/*
 * Builds the packer's help and each command's help from the Command entries, so a command's words
 * are kept only in its own entry. Both functions return the text and print nothing.
 */
#include "pack/subcommand.h"

namespace qel::pack {
namespace {

constexpr std::string_view kProgramPrefix = "upgr62-pack ";
// The column where the summaries start; a command line that leaves less than
// two blanks before it has its summary on the lines below.
constexpr std::size_t kSummaryColumn = 21;
constexpr std::string_view kIndent = "  ";

constexpr std::string_view kPackerUsage = "Usage: upgr62-pack COMMAND [ARGUMENTS]\n";
constexpr std::string_view kForAllCommands =
    "\"upgr62-pack COMMAND --help\" describes a command; \"upgr62-pack --version\"\n"
    "names this packer's version, payload format and key fingerprint. The exit\n"
    "status is 0 on success, 1 when the work failed and 2 for a wrong command line.\n"
    "Options take their value as \"--option VALUE\" or \"--option=VALUE\", each once.\n";

// A usage that lacks the prefix comes back whole; the view returned points into the caller's
// characters.
std::string_view WithoutProgram(std::string_view usage) {
  if (usage.starts_with(kProgramPrefix)) usage.remove_prefix(kProgramPrefix.size());
  return usage;
}

}  // namespace

std::string CommandHelp(const Command& command) {
  return "Usage: " + std::string(command.usage) + "\n\n" + std::string(command.description);
}

std::string PackerHelp(std::span<const Command* const> commands) {
  std::string help = std::string(kPackerUsage) + "\nCommands:\n";
  const std::string summaryIndent(kSummaryColumn, ' ');
  for (const Command* command : commands) {
    std::string entry = std::string(kIndent) + std::string(WithoutProgram(command->usage));
    // The longest entry that still shares its line has 19 characters, indent included. "  cab DIR
    // OUT" has 13 and is padded to 21; one of 20 gets a line break and 21 blanks instead.
    if (entry.size() + 2 <= kSummaryColumn) {
      entry.resize(kSummaryColumn, ' ');
    } else {
      entry += "\n" + summaryIndent;
    }
    // Blanks after each line break keep the summary's further lines in its column.
    for (const char c : command->summary) {
      entry += c;
      if (c == '\n') entry += summaryIndent;
    }
    help += entry + "\n";
  }
  return help + "\n" + std::string(kForAllCommands);
}

}  // namespace qel::pack
