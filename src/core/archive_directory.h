// The entries of a ZIP archive, from its central directory alone: the step-up
// archive's, read while it is still enciphered inside the step-up file (each
// byte decodes on its own from its position in its block, so the directory
// at the archive's end is decoded without the data in front of it), by the
// installer before it writes and by the packer for its report.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/format.h"

namespace qel {

struct ArchiveEntry {
  std::string name;
  std::int64_t bytes = 0;  // uncompressed
};

// Reads count decoded bytes of the archive from offset on (as the step-up
// file holds them, deciphered); fewer only at the archive's end.
using ArchiveReader = std::function<std::vector<std::uint8_t>(std::int64_t offset, std::size_t count)>;

// The entries of the ZIP archive of archiveBytes that read gives, ZIP64
// included; none when no central directory can be found in it.
std::optional<std::vector<ArchiveEntry>> ReadArchiveEntries(std::int64_t archiveBytes, const ArchiveReader& read);

// Deciphers bytes of the step-up file that begin at offset of it, in place.
void DecodeStepUpBytesAt(std::span<std::uint8_t> bytes, std::int64_t offset, const StepUpKeyTables& tables);

}  // namespace qel
