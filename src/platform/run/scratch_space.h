// What the proofs of an installer need of the host beyond the DOS file
// services: a scratch directory of the system's temporary directory, the
// current directory changed and given back, a file copied whole, and a few
// looks at host paths. Host paths are UTF-8. Plain calls on both hosts
// (posix/, win32/), so that the installer needs no file-system library.
#pragma once

#include <optional>
#include <string>

namespace qel {

// A new directory in the system's temporary directory (TMPDIR, or /tmp; on
// Windows the user's TEMP), named from prefix, that only this user may
// enter; nothing when none can be made.
std::optional<std::string> MakeScratchDirectory(const std::string& prefix);
// Removes the directory and everything below it, as far as it can; links
// are removed, never followed.
void RemoveScratchDirectory(const std::string& path);

// The current directory; nothing when it cannot be told.
std::optional<std::string> CurrentHostDirectory();
bool ChangeHostDirectory(const std::string& path);

// Copies the regular file from to the new file to (which must not exist);
// false when it cannot.
bool CopyHostFile(const std::string& from, const std::string& to);

// A path joined to a name with the host's separator.
std::string JoinedHostPath(const std::string& directory, const std::string& name);

bool IsHostRegularFile(const std::string& path);
bool HostPathExists(const std::string& path);  // anything at all, links not followed
// Whether both paths name one file (the same device and file number).
bool SameHostFile(const std::string& a, const std::string& b);

}  // namespace qel
