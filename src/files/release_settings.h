// The release settings this installer runs with: those of the release block
// in its own bytes, which the packer filled, or, for an empty block, the
// settings it was built with.
#pragma once

#include <cstdint>
#include <span>

#include "core/release_block.h"

namespace qel {

// The block in this program's bytes. Tests fill it as the packer would.
std::span<std::uint8_t, kReleaseBlockBytes> ProgramReleaseBlock();

ReadReleaseBlock ReadProgramReleaseBlock();

// The block's settings when it is filled; the build's when it is empty or
// damaged (a damaged installer is stopped before it writes, see the upgrade).
ReleaseSettings ProgramReleaseSettings();

}  // namespace qel
