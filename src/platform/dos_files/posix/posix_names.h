// What the POSIX file services add to the look-up of DOS names
// (host_names.h): the look-up once the directory watch has answered, and the
// DOS attributes in terms of permission bits.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// FindEntry, once the directory watch has answered for the name (lookout);
// certainlyAbsent tells whether no entry of the name stands there at all.
std::optional<std::string> FindEntryAfterLookout(const std::string& hostDirectory, std::string_view dosPart,
                                                 int lookout, bool& certainlyAbsent);

// The DOS read-only attribute on the host: a regular file without write bits.
// It is read from the mode, not from what the host allows, so that it holds
// for the superuser too.
bool IsReadOnlyMode(mode_t mode);

// The permissions a file created under the DOS name gets, before the umask:
// programs (IsExecutableName) are executable.
mode_t CreationMode(std::string_view dosName);

}  // namespace qel
