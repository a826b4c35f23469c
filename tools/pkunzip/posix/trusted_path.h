// Opening the target directory and the archive that the command line names.
// A symbolic link on their path is followed only where it belongs to the
// user the extractor runs as, or to the superuser, whose links are the
// system's own: so a superuser's run follows no link that another user owns
// (the rule of the kernel's protected_symlinks), and a user who owns a
// directory on the way can neither plant a link there nor swap one in to
// send the run elsewhere. Each level is opened from the descriptor of the
// one before it and the link itself is read, never a path looked up again.
#pragma once

#include <string>

#include <sys/stat.h>

#include "core/posix/unique_fd.h"

namespace qel::pkunzip {

struct TrustedOpen {
  posix::UniqueFd fd;     // valid when opened
  int error = 0;          // else the errno of the failure, or
  std::string refusal;    // the link that was not followed, and whose it is
  struct stat info {};    // of what was opened
};

enum class Wanted { kDirectory, kFile };

// A file is opened only when it is a regular file (error EINVAL otherwise,
// so that a FIFO is never waited on).
TrustedOpen OpenThroughTrustedLinks(const std::string& path, Wanted wanted);

}  // namespace qel::pkunzip
