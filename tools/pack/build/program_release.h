// The release block of the installer program on the building side: the
// settings a vendor gives to "build" and their checks, and the block filled
// in the program copy inside an installer with the installer's checksum.
// Reading it back is the proof's (pack/proof/installer_release.h).
#pragma once

#include <cstdint>

#include "core/release_block.h"

namespace qel::pack {

// Throws PackError naming what does not hold: the checks of the build's own
// settings, and the placeholder address unless allowPlaceholder.
void RequireReleaseSettings(const ReleaseSettings& settings, bool allowPlaceholder);

// Fills the block at blockOffset of the open installer file of `size`
// bytes (its program copy, payload and trailer all written) and writes the
// checksum of the whole file into its slot. Throws PackError.
ReleaseChecksum FillReleaseBlock(int fd, std::uint64_t size, std::uint64_t blockOffset,
                                 const ReleaseSettings& settings);

}  // namespace qel::pack
