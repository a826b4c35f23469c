// DOS names on the host's file system.
//
// `\` separates the parts of a name (`/` too, as DOS itself allows); names
// are code page 437 and host names UTF-8. A part that has no entry of its
// exact name takes the name of an entry that matches it but for case, so
// that QEL.VRS finds qel.vrs; a part with no such entry stays as written,
// which is the name a new file or directory gets.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qel {

struct HostName {
  std::string path;  // "/dev/null" for the null device
  bool nullDevice = false;
  // Nothing stood at the name when it was looked up (no entry of any case),
  // known from the look-up itself: a new file needs no look of its own.
  bool missing = false;
};

// A name holding a zero byte cannot reach the host intact and is error 75.
// A trailing `\` is kept, so that the name can only be a directory.
HostName ResolveDosName(std::string_view dosName);

// The host name of the entry of hostDirectory that dosPart names: the exact
// name, else one that matches but for case (the first in byte order when
// several do). None when there is no such entry.
std::optional<std::string> FindEntry(const std::string& hostDirectory, std::string_view dosPart);
// The same, once the directory watch has answered for the name (lookout);
// certainlyAbsent tells whether no entry of the name stands there at all.
std::optional<std::string> FindEntryAfterLookout(const std::string& hostDirectory, std::string_view dosPart,
                                                 int lookout, bool& certainlyAbsent);

// hostDirectory (empty for the current one) and an entry in it.
std::string JoinHostPath(const std::string& hostDirectory, const std::string& entry);

// NUL and NUL.anything, in any case: the null device, in every directory.
bool IsNullDeviceName(std::string_view dosPart);

// The DOS read-only attribute on the host: a regular file without write bits.
// It is read from the mode, not from what the host allows, so that it holds
// for the superuser too.
bool IsReadOnlyMode(mode_t mode);

// Files created with these endings (.EXE, .COM) are programs.
bool IsExecutableName(std::string_view dosName);
mode_t CreationMode(std::string_view dosName);  // before the umask

struct DosNameParts {
  std::string directory;  // up to and including the last separator; empty when none
  std::string file;
};
DosNameParts SplitDosName(std::string_view dosName);

// DOS wildcard matching, case ignored: the base name and the extension (after
// the last dot) are matched separately, `*` matching any run of characters
// and `?` one character (or none at the end of its part). A pattern without a
// dot matches only names without an extension, so *.* matches every name.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view dosPart);

}  // namespace qel
