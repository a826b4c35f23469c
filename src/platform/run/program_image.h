// What the program's own file keeps for the packer to find in its bytes:
// the identity mark (core/identity_mark.h) of the installer built for this
// host, and the release block (files/release_settings.h). Nothing in the
// program refers to them, so the compiler and the linker must be told to
// keep them.
#pragma once

#include "core/identity_mark.h"

namespace qel {

// The host is chosen here, in a file both hosts build, because the choice is
// an attribute and a constant that the declaration itself must see as it is
// compiled: no file of a host folder can hand them to it. `used` keeps the
// compiler from dropping the bytes; `retain` keeps the linker's removal of
// unused sections away from them, where the object format has the flag (PE
// has none).
#ifdef _WIN32
#define QEL_KEPT_IN_THE_PROGRAM [[gnu::used]]
inline constexpr ProgramKind kThisInstallersKind = ProgramKind::kWindowsInstaller;
#else
#define QEL_KEPT_IN_THE_PROGRAM [[gnu::used, gnu::retain]]
inline constexpr ProgramKind kThisInstallersKind = ProgramKind::kInstaller;
#endif

}  // namespace qel
