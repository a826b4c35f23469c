// Names on the command line are DOS names: an existing file or directory
// whose name differs only in case is the one meant (a product directory
// copied from a FAT disk holds QEL62PLS.ZIP where qel62pls.zip is asked for).
#pragma once

#include <string>

namespace qel::pkunzip {

// The path with each part that has no entry of its exact name replaced by an
// entry of its directory that matches it but for case (the lowest in byte
// order when several do); parts below a missing one stay as given.
std::string MatchCaseOfExistingPath(const std::string& path);

}  // namespace qel::pkunzip
