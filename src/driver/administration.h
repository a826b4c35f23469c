// The installer run from a command line with options: the usage, the
// version, the proofs and listings, the dry run and the unattended upgrade,
// none of which needs a terminal, and the screens with a log.
#pragma once

#include <string>

#include "driver/command_line.h"

namespace qel {

// Runs the command; returns the exit status. programPath: argv[0].
int RunInstallerCommand(const InstallerCommand& command, const std::string& programPath);

}  // namespace qel
