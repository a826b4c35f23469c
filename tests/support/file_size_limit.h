// A full disk for a child process: the files it writes may grow to a limit.
#pragma once

#include <sys/resource.h>

namespace qel::test {

// Limits every file this process writes to `bytes`, the way a full disk
// stops writes: a write past the limit comes back short instead of the
// host's file-size signal ending the process (ignored, as a run ignores it).
// The limit stays for the rest of the process, so only a child may set it.
// False when the limit cannot be set.
bool LimitFileSizes(rlim_t bytes);

}  // namespace qel::test
