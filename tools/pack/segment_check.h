// The step-up archive as the installer's extractor reads it: pkunzip.exe
// finds the segmented entries through zip_segments and inflates every
// segment on its own, and refuses an entry whose segments do not inflate to
// exactly their lengths from exactly their bytes, or whose joined CRC-32 is
// not the entry's. The proof reads them with the same code, so that an
// archive it approves is one the extractor unpacks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/format.h"

namespace qel::pack {

struct SegmentCheck {
  std::size_t entries = 0;   // segmented entries the extractor inflates by segments
  std::size_t segments = 0;  // their segments, all proved
  std::string problem;       // empty when every one inflates as it must
};

// The archive is the step-up record of length bytes at offset of the open
// installer fd, enciphered with tables. Throws PackError when the file
// cannot be read.
SegmentCheck CheckSegmentedEntries(int fd, const std::filesystem::path& path, std::int64_t offset,
                                   std::int64_t length, const StepUpKeyTables& tables);

}  // namespace qel::pack
