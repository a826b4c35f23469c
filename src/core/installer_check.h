// The proof that an installer file is the one its packer made: its release
// block where the block says it lies, its checksum, and a payload whose
// trailer and records fit the file. The installer runs it on itself before
// it writes anything; the packer's verify and show run it on what they read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/release_block.h"

namespace qel {

struct InstallerFileCheck {
  bool sound = false;
  std::string problem;  // for !sound: what does not hold, in words for the vendor
  ReleaseChecksum found{};  // the checksum of the file as it is (when it could be read)
};

// Checks the open installer file of `size` bytes against the filled block
// the program carries (`block`, as read from `blockBytes`): the file holds the
// same 272 bytes at the block's offset, its checksum is the block's, and its
// trailer and records fit the file, ending exactly at the trailer.
InstallerFileCheck CheckPackedInstaller(int fd, std::uint64_t size,
                                        std::span<const std::uint8_t, kReleaseBlockBytes> blockBytes,
                                        const FilledReleaseBlock& block);

// The same for the file at `path`; nothing when it cannot be opened. A file
// that is not a regular file is not sound.
std::optional<InstallerFileCheck> CheckPackedInstallerFile(
    const std::string& path, std::span<const std::uint8_t, kReleaseBlockBytes> blockBytes,
    const FilledReleaseBlock& block);

}  // namespace qel
