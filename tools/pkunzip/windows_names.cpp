/*
 * Tests one level of a path against three rules in turn and returns the reason for the first one
 * broken.
 */
#include "pkunzip/windows_names.h"

#include "core/dos_devices.h"

namespace qel::pkunzip {

std::string WindowsNameRefusal(std::string_view level) {
  if (level.find_first_of("<>:\"|?*") != std::string_view::npos) {
    return "its name holds a character Windows file names cannot hold (< > : \" | ? *)";
  }
  // The level must not be empty here, as back() reads its last character.
  if (level.back() == '.' || level.back() == ' ') {
    return "a part of its name ends in a dot or a blank, which Windows drops from file names";
  }
  if (!DosDeviceNameOf(level).empty()) return "a part of its name is a Windows device name (such as CON or NUL)";
  return {};
}

}  // namespace qel::pkunzip
