/*
 * Turns the arguments into one InstallerCommand and holds the texts that explain them. The parser
 * goes through the arguments once, gathering options in any order, and stops at the first mistake
 * with a kWrong command that carries the reason. Rules about which options go together wait until
 * that pass is over, when the action is settled.
 */
#include "driver/command_line.h"

#include <array>
#include <set>

namespace qel {
namespace {

struct ActionName {
  std::string_view option;
  InstallerAction action;
};

// Two options may share an action, but no option may stand in two rows, or the parser would report
// it as clashing with itself. kScreens has no row: it is what remains when no action is named.
constexpr std::array kActionNames = {
    ActionName{"--help", InstallerAction::kHelp},          ActionName{"--version", InstallerAction::kVersion},
    ActionName{"--check", InstallerAction::kCheck},        ActionName{"--list", InstallerAction::kList},
    ActionName{"--dry-run", InstallerAction::kDryRun},     ActionName{"--unattended", InstallerAction::kUnattended},
    ActionName{"--yes", InstallerAction::kUnattended},
};

// Starts from a fresh command, so nothing gathered before the mistake reaches the caller.
InstallerCommand Wrong(std::string what) {
  InstallerCommand command;
  command.action = InstallerAction::kWrong;
  command.wrong = std::move(what);
  return command;
}

bool TakesUpgradeChoices(InstallerAction action) {
  return action == InstallerAction::kUnattended || action == InstallerAction::kDryRun;
}

}  // namespace

InstallerCommand ParseInstallerCommand(std::span<const std::string> arguments, bool slashQuestion) {
  InstallerCommand command;
  std::set<std::string> seen;
  // The first action option as typed, for the messages; empty as long as none was given.
  std::string actionOption;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A copy, since it is rewritten below, while arguments[i] keeps the user's spelling for the
    // messages.
    std::string option = arguments[i];
    std::optional<std::string> value;
    if (option.starts_with("--log=")) {
      // The prefix is six characters long: --log=a.txt gives a.txt, and --log= alone gives an
      // empty value, refused below.
      value = option.substr(6);
      option = "--log";
    }
    // Done before the count, so /? beside --help is one option given twice. Where slashQuestion is
    // false, /? ends as an unknown option.
    if (option == "/?" && slashQuestion) option = "--help";
    // --yes is --unattended under its short name: naming both is naming it twice.
    const std::string counted = option == "--yes" ? "--unattended" : option;
    if (!seen.insert(counted).second) return Wrong(arguments[i] + " is given twice");

    if (option == "--log") {
      if (!value) {
        if (i + 1 == arguments.size()) return Wrong("--log needs a FILE to write the log to");
        // Moving i on consumes the next argument as FILE, whatever it looks like, so the loop does
        // not parse it as an option.
        value = arguments[++i];
      }
      if (value->empty()) return Wrong("--log needs a FILE to write the log to");
      command.logPath = *value;
      continue;
    }
    if (option == "--force") {
      command.force = true;
      continue;
    }
    if (option == "--again") {
      command.again = true;
      continue;
    }
    bool known = false;
    for (const ActionName& name : kActionNames) {
      if (option != name.option) continue;
      known = true;
      // --check --list stops here with "--check and --list cannot be given together".
      if (!actionOption.empty()) return Wrong(actionOption + " and " + arguments[i] + " cannot be given together");
      actionOption = arguments[i];
      command.action = name.action;
    }
    if (!known) return Wrong("unknown option " + arguments[i]);
  }
  // Checked after the loop because --force may come before its action. Without an action the
  // command is still kScreens, so --force alone is refused too.
  if ((command.force || command.again) && !TakesUpgradeChoices(command.action)) {
    return Wrong(std::string(command.force ? "--force" : "--again") + " goes with --unattended or --dry-run only");
  }
  // Past the kScreens test some action was named, so actionOption is not empty in the message.
  if (command.logPath && command.action != InstallerAction::kScreens && !TakesUpgradeChoices(command.action)) {
    return Wrong("--log goes with --unattended, --dry-run or the screens only, not with " + actionOption);
  }
  return command;
}

// Ends with a newline, so that RunInstallerCommand can put its hint about --help straight after
// it.
std::string InstallerSynopsis(std::string_view programName) {
  const std::string name(programName);
  return "Usage: " + name + "\n"
         "       " + name + " --unattended [--force] [--again] [--log FILE]\n"
         "       " + name + " --dry-run [--force] [--again] [--log FILE]\n"
         "       " + name + " --log FILE\n"
         "       " + name + " --check | --list | --version | --help\n";
}

// The options are listed here by hand: a new one needs its place here and in the synopsis as well
// as in the parser.
std::string InstallerUsage(std::string_view programName) {
  return InstallerSynopsis(programName) +
         "\n"
         "Turns the QEL 6.2 in the current directory into QEL V6.2plus. Run it in the\n"
         "product's directory, with upgr62.exe there. Without options it shows its\n"
         "screens; the options need no terminal.\n"
         "\n"
         "  --unattended, --yes  upgrade without screens, keys or terminal; one line a\n"
         "                       stage on standard error. Refuses where qel.vrs is\n"
         "                       missing or names neither QEL 6.2 nor the plus edition,\n"
         "                       and does nothing where it names the plus edition\n"
         "  --force              upgrade whatever qel.vrs holds, or where it is missing\n"
         "  --again              upgrade again where qel.vrs names the plus edition\n"
         "  --dry-run            everything the unattended upgrade does before it changes\n"
         "                       the product's directory, then the files it would add,\n"
         "                       replace or keep; changes nothing there\n"
         "  --log FILE           write a log, one JSON object a line (with the screens too)\n"
         "  --check              prove the installer (checksum, payload, step-up archive)\n"
         "  --list               the plus files it carries, name and size\n"
         "  --version            the kit version, the system and the release settings\n"
         "  --help               this text\n"
         "\n"
         "Exit status: 0 done (or already upgraded), 1 the upgrade failed or was refused\n"
         "(--check: the installer is damaged), 2 a wrong command line, and the error\n"
         "number after a run-time error report (\"Error 62 at pgm-ctr: ...\").\n";
}

}  // namespace qel
