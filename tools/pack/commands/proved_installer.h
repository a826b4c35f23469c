// What verify and contents share: "[-q] FILE", the built installer FILE
// proved as verify proves it, with progress on a terminal unless -q.
#pragma once

#include <string>
#include <string_view>

#include "pack/cli.h"
#include "pack/proof/installer_proof.h"

namespace qel::pack {

struct ProvedInstaller {
  std::string file;
  VerifiedInstaller verified;
  bool quiet = false;  // -q: nothing but errors on the way
};

// Throws UsageError for a wrong command line, PackError when FILE is unsound.
ProvedInstaller ProveInstallerArgument(Arguments arguments, std::string_view usage);

}  // namespace qel::pack
