// The directory services over DOS names: deletes by pattern, new
// directories, and what a name stands for on the host.
#pragma once

#include <string>
#include <string_view>

namespace qel {

void DeleteFiles(std::string_view pattern);  // wildcards * and ?; no match: 53
void MakeDirectory(std::string_view name);   // exists: 75; parent missing: 76
// True when name is an existing directory; never fails.
bool DirectoryExists(std::string_view name);

// The host path a DOS name stands for (case matched where an entry exists).
std::string HostPath(std::string_view name);

}  // namespace qel
