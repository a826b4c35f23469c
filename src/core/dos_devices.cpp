/*
 * Matches the upper-cased text before the first dot, less its trailing blanks, against the device
 * names, so "com1 .txt" gives "COM1".
 */
#include "core/dos_devices.h"

#include <array>

#include "core/dos_text.h"

namespace qel {

std::string DosDeviceNameOf(std::string_view level) {
  static constexpr std::array<std::string_view, 4> kDevices = {"NUL", "CON", "PRN", "AUX"};
  std::string base = ToUpperDos(level.substr(0, level.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const std::string_view device : kDevices) {
    if (base == device) return base;
  }
  // Exactly one digit from 1 to 9 counts: "COM0" and "COM10" are files.
  const bool numbered = base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
                        base[3] >= '1' && base[3] <= '9';
  return numbered ? base : std::string();
}

}  // namespace qel
