// The permissions a new file gets: what was asked for, less the process's
// file-creation mask (umask), as open(O_CREAT) would give it.
#pragma once

#include <sys/types.h>

namespace qel::posix {

// The mask, read without changing it: umask(2) can only be read by setting
// it, which would let a file created meanwhile by another thread miss it.
mode_t ProcessUmask();

// mode & 0777, less the mask: for files first made private (a temporary
// file) and opened up once complete.
mode_t ModeUnderUmask(mode_t mode);

}  // namespace qel::posix
