// The installer's proof of its own file before it writes anything.
#pragma once

#include <string_view>

namespace qel {

// Whether the installer file exeName, which the program's filled release
// block describes, was changed after the packer made it: its checksum, its
// block, its trailer or a record does not fit. An installer with an empty
// block (made by another tool, or before blocks) has nothing to prove and is
// taken as it is; so is a file that cannot be opened, which the payload's
// reading then reports.
bool InstallerIsDamaged(std::string_view exeName);

}  // namespace qel
