#include "pkunzip/entry_name.h"

#include <cstdio>

namespace qel::pkunzip {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool StartsWithDriveLetter(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char letter = name[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

EntryPath Refused(std::string reason) { return EntryPath{{}, std::move(reason)}; }

}  // namespace

EntryPath SplitEntryName(std::string_view name) {
  if (name.empty()) return Refused("it has no name");
  for (const char c : name) {
    // A control character in a name can rewrite what a terminal shows and
    // has no place in a file name made for DOS.
    if (IsControl(static_cast<unsigned char>(c)))
      return Refused("its name holds a control character");
  }
  if (IsSeparator(name[0])) return Refused("its name is an absolute path");
  if (StartsWithDriveLetter(name)) return Refused("its name starts with a drive letter");

  EntryPath path;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view level = name.substr(start, end - start);
    if (level == "..") return Refused("its name climbs out of the target directory with \"..\"");
    if (!level.empty() && level != ".") path.levels.emplace_back(level);
    start = end + 1;
  }
  path.targetItself = path.levels.empty();
  return path;
}

std::string PrintableName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControl(byte) || byte >= 0x80) {
      // Four characters and the terminator: byte 0x1B is shown as \x1B.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace qel::pkunzip
