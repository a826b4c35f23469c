// What verify and contents share: "[-q] FILE", the built installer FILE
// proved as verify proves it, with progress on a terminal unless -q.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pack/cli.h"
#include "pack/proof/installer_proof.h"

namespace qel::pack {

struct ProvedInstaller {
  std::string file;
  VerifiedInstaller verified;
  bool quiet = false;  // -q: nothing but errors on the way
  ParsedArguments parsed;  // the command line, the command's own options among them
};

// Throws UsageError for a wrong command line, PackError when FILE is unsound.
// A command's own options, beside -q, are in more.
ProvedInstaller ProveInstallerArgument(Arguments arguments, std::string_view usage,
                                       std::span<const KnownOption> more = {});

}  // namespace qel::pack
