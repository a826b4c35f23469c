// The installer's command line. Started without arguments it shows its
// screens, as it always did; the options are for administrators, who run it
// without a terminal on many machines at once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

enum class InstallerAction : unsigned char {
  kScreens,     // no action named: the menu and the screens
  kHelp,        // --help (and /? on Windows)
  kVersion,     // --version
  kCheck,       // --check: prove the installer, write nothing
  kList,        // --list: the plus files it carries
  kDryRun,      // --dry-run: what an unattended upgrade would do
  kUnattended,  // --unattended, --yes: the upgrade without screens
  kWrong,       // a usage error
};

struct InstallerCommand {
  InstallerAction action = InstallerAction::kScreens;
  bool force = false;  // --force: upgrade whatever qel.vrs says, and where it is missing
  bool again = false;  // --again: upgrade where qel.vrs already names the plus edition
  std::optional<std::string> logPath;  // --log FILE
  std::string wrong;                   // for kWrong: what is wrong, one line
};

// The arguments after the program's name. An option may be given once;
// --force and --again go with --unattended and --dry-run, --log with the
// screens, --unattended and --dry-run. slashQuestion: /? asks for the usage
// too, as Windows programs take it.
InstallerCommand ParseInstallerCommand(std::span<const std::string> arguments, bool slashQuestion);

// The usage, for --help, and its first lines, for a wrong command line;
// programName as the user started it.
std::string InstallerUsage(std::string_view programName);
std::string InstallerSynopsis(std::string_view programName);

}  // namespace qel
