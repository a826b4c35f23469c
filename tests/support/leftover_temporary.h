// A temporary as a run that is killed while it writes leaves it behind: made
// through the kit's AtomicFile in a child process that ends without removing
// it, so that it carries everything a real leftover carries.
#pragma once

#include <string>

#include "core/posix/atomic_file.h"

namespace qel::test {

// The temporary's path (as AtomicFile names it, beside target); empty when
// it could not be made.
std::string LeaveTemporaryAsAKilledRun(const std::string& target, const posix::TemporaryNaming& naming);

}  // namespace qel::test
