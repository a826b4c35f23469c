// The directory that holds an entry the program writes, opened so that
// nothing renamed or swapped during the run can redirect a write.
//
// Every level is opened from the one above it (the first from the current
// directory, the product directory) with O_NOFOLLOW | O_DIRECTORY, in one
// openat2 call with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel
// has it; the entry is then made, opened, renamed and given its owner
// through that descriptor and its own, never by its path again. A folder
// the user linked elsewhere (another disk) is still followed, as an
// installer keeps the user's layout, but only where the link belongs to the
// user the program runs as, as the kernel's protected_symlinks rule has it:
// a run as the superuser follows no link that another user owns, since that
// user could point it at any directory of the system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/posix/unique_fd.h"
#include "core/run_state.h"
#include "platform/errors/error_sites.h"

namespace qel {

struct ConfinedDirectory {
  // The directory itself, shared with the run's last look-up (the files of
  // one directory come one after another).
  std::shared_ptr<const posix::UniqueFd> held;
  std::string entry;     // the name of the entry within it ("." for the directory itself)
  std::string hostPath;  // the entry's host path, for messages and the directory watch
  // The way may have led through a symbolic link (a folder the user linked
  // in), where the program writes what it was asked to, and nothing else.
  bool throughLink = false;

  int fd() const { return held ? held->get() : -1; }
};

// The directory of the run's last look-up, held for the next file of the
// same directory while the directory watch's generation stays; the file
// services' scope makes a fresh one for each run.
struct HeldDirectory {
  std::string path;
  std::uint64_t generation = 0;
  std::shared_ptr<const posix::UniqueFd> held;
  bool throughLink = false;
};
using HeldDirectoryScope = RunState<HeldDirectory>::Scope;

// Opens the directory that holds hostPath (a host path relative to the
// current directory, or absolute; the directory of the run's last look-up
// again while no directory on a watched way was removed or renamed since), following only links that belong to this
// process's effective user. A link of another user on the way is error 75
// at `site` with a message that names it; a level that is missing or no
// directory is raised as the host error at `site`, `what` saying what was
// being done ("replace").
ConfinedDirectory OpenConfinedParent(const std::string& hostPath, std::string_view what, ErrorSite site);


// The same, telling instead of raising: 0, or the errno of the failure
// (ELOOP for a link of another user).
int TryOpenConfinedParent(const std::string& hostPath, ConfinedDirectory& opened);

// Whether the final entry of the confined directory is a symbolic link that
// the program may not follow (one of another user).
bool IsForeignLink(const ConfinedDirectory& directory);

// The effective user the program runs as (it never changes it).
uid_t EffectiveUser();

}  // namespace qel
