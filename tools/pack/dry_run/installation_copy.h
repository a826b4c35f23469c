// A customer's QEL 6.2 installation carried into the dry run: read whole on
// the host (where the vendor may read it), written again inside the dry
// run's room (where the host's folders are out of reach), so that the
// installer meets what stands in that directory: folders and files of the
// plus edition's names, links, pipes, read-only files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qel::pack {

struct InstallationEntry {
  enum class Kind { kFile, kFolder, kLink, kPipe };
  std::string path;  // relative to the installation, '/' between levels
  Kind kind = Kind::kFile;
  mode_t mode = 0644;  // permission bits
  std::string bytes;   // a file's contents, a link's target
};

// Every entry below dir, folders before what they hold. Other special files
// (sockets, devices) are left out. Throws PackError, saying what to do,
// when dir is no folder, cannot be read or holds more than maxBytes.
std::vector<InstallationEntry> ReadInstallation(const std::filesystem::path& dir, std::uint64_t maxBytes);

// The entries again below into (which exists), each with its mode; a
// folder's mode is set after what it holds is written. Throws PackError.
void WriteInstallation(std::span<const InstallationEntry> entries, const std::filesystem::path& into);

std::uint64_t InstallationBytes(std::span<const InstallationEntry> entries);

}  // namespace qel::pack
