// The front end of a run without screens (the unattended upgrade, the proofs
// an administrator asks for): it needs no terminal or console, shows
// nothing and reads no key; at the end it writes the closing message to a
// stream (the standard error), line by line, or nowhere.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/console/front_end.h"

namespace qel {

// closingTo: where the closing message goes; nullptr: nowhere.
std::unique_ptr<FrontEnd> OpenHeadlessFrontEnd(std::FILE* closingTo);

}  // namespace qel
