// What Windows makes of a name that a POSIX file system would take as it
// stands: a level ending in a dot or a blank loses them (so "..." and ".. "
// become ".." and climb out), a colon opens a stream inside another file,
// and CON, NUL, AUX, PRN, COM1-9 and LPT1-9 (with any extension) are devices.
#pragma once

#include <string>
#include <string_view>

namespace qel::pkunzip {

// Why one level of an entry's name cannot be a Windows file name; empty when it can.
std::string WindowsNameRefusal(std::string_view level);

}  // namespace qel::pkunzip
