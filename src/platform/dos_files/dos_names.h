// The rules of DOS names that hold on every host.
//
// `\` separates the parts of a name (`/` too, as DOS itself allows); names
// are code page 437 and host names UTF-8. NUL is the null device in every
// directory; files created with the endings .EXE and .COM are programs; a
// pattern matches as DOS matches it. How a name is found on the host's file
// system is the host's own (host_names.h).
#pragma once

#include <string>
#include <string_view>

namespace qel {

// NUL and NUL.anything, in any case: the null device, in every directory.
bool IsNullDeviceName(std::string_view dosPart);

// Files created with these endings (.EXE, .COM) are programs.
bool IsExecutableName(std::string_view dosName);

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

// hostDirectory (empty for the current one) and an entry in it.
std::string JoinHostPath(const std::string& hostDirectory, const std::string& entry);

// A name holding a zero byte cannot reach the host intact: error 75.
void RefuseNameWithZeroByte(std::string_view dosName);

}  // namespace qel
