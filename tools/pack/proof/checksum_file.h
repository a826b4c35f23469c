// The checksum a vendor publishes beside an installer: OUT.sha256 holds the
// SHA-256 of OUT in the form "sha256sum -c" reads ("HEX  NAME", NAME without
// its directory, so that the two files can move together).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qel::pack {

std::filesystem::path ChecksumFilePath(const std::filesystem::path& installer);

// The SHA-256 of a file as 64 small hexadecimal digits. Throws PackError.
std::string Sha256OfFile(const std::filesystem::path& file);

// Writes installer.sha256 beside installer and returns the SHA-256.
std::string WriteChecksumFile(const std::filesystem::path& installer);

struct ChecksumCheck {
  bool matches = false;
  std::string line;  // for the proof, or what is wrong
};

// Checks installer.sha256 when there is one; none when there is none.
std::optional<ChecksumCheck> CheckChecksumFile(const std::filesystem::path& installer);

}  // namespace qel::pack
