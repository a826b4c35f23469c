/*
 * Tests one level of a path at a time against the rules Windows has for file names and returns the
 * first reason found to refuse it, or an empty string.
 */
#include "windows_names.h"

#include <array>
#include <cctype>

namespace qel::pkunzip {
namespace {

std::string UpperBase(std::string_view level) {
  // "con.tar.gz" and "Con .txt" both come down to "CON": the cut is at the first dot, then blanks
  // go, then case.
  std::string base(level.substr(0, level.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base;
}

bool IsDeviceName(std::string_view level) {
  static constexpr std::array<std::string_view, 4> kDevices = {"CON", "NUL", "AUX", "PRN"};
  const std::string base = UpperBase(level);
  for (const std::string_view device : kDevices) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

std::string WindowsNameRefusal(std::string_view level) {
  if (level.find_first_of("<>:\"|?*") != std::string_view::npos) {
    return "its name holds a character Windows file names cannot hold (< > : \" | ? *)";
  }
  // The level must not be empty, since back() needs a character.
  if (level.back() == '.' || level.back() == ' ') {
    return "a part of its name ends in a dot or a blank, which Windows drops from file names";
  }
  if (IsDeviceName(level)) return "a part of its name is a Windows device name (such as CON or NUL)";
  return {};
}

}  // namespace qel::pkunzip
