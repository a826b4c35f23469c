// An entry's name as the host writes it (UTF-8), from its central header: as
// it stands when the entry is marked as UTF-8, from an Info-ZIP Unicode path
// field that belongs to it, as it stands when a Unix tool made the entry and
// the name is UTF-8; else read as code page 437, the character set of the
// DOS machines that make archives without the mark.
#pragma once

#include <optional>
#include <string>

#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

// None when a name that claims to be UTF-8 is not (why then says so).
std::optional<std::string> HostNameOf(const zipseg::CentralEntry& entry, std::string& why);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

}  // namespace qel::pkunzip
