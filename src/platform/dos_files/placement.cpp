// The host-independent part of the looks before an upgrade: walking a DOS
// name up to the directory where its missing levels would begin.
#include "platform/dos_files/placement.h"

#include <string>

#include "platform/dos_files/directories.h"

namespace qel {

std::string NearestExistingDirectory(std::string_view dosName) {
  std::string name(dosName);
  while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  while (!name.empty()) {
    if (DirectoryExists(name)) return name + "\\";
    const std::size_t separator = name.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    name.resize(separator);
    while (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  }
  return {};
}

}  // namespace qel
