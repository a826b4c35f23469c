// What every upgrade proves before its first write, on the screens and
// without them, and what a dry run reports of it: a finding here changes no
// file at all.
#pragma once

#include <string>
#include <string_view>

namespace qel {

struct PreflightFinding {
  bool sound = true;
  std::string closingLine;  // for !sound: what was found, and what to do, one line
};

// The proofs before the first write of the upgrade in the current directory,
// of the installer file installerName there (none: an installer that is not
// there yet, which a dry run proves in its rehearsal).
//
// Done here: the installer's checksum, release block and payload layout.
// To come: the product directory's own obstacles (a folder where a plus file
// goes, a read-only file in the way) and the measured peak disk need against
// the free space, found before the first product file is touched; they join
// here, in this one function, which both the upgrade and the dry run call.
PreflightFinding Preflight(std::string_view installerName);

}  // namespace qel
