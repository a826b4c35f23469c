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

// The proof of the installer itself before the first write of the upgrade in
// the current directory, of the installer file installerName there (none: an
// installer that is not there yet, which a dry run proves in its rehearsal):
// its checksum, release block and payload layout. The proofs of the product
// directory follow it (payload/upgrade_preflight.h): the room the upgrade
// needs at its peak against the free room, before the first write, and every
// plus file's place, before the first product file is touched; the upgrade
// takes them as it goes, and a dry run from what its rehearsal found.
PreflightFinding Preflight(std::string_view installerName);

}  // namespace qel
