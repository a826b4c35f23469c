// The names DOS (and Windows after it) takes for devices rather than files:
// NUL, CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9, in any case and whatever
// follows the first dot. The packer refuses them as plus names, and the
// Windows extractor as entry names; both must agree with the installer's
// host, so the list is kept here once.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// The device that one level of a name opens (upper case, "COM1"), or empty
// when the level names a file. Blanks before the dot are dropped, as DOS does.
std::string DosDeviceNameOf(std::string_view level);

}  // namespace qel
