// The step-up archive as the installer's extractor reads it: pkunzip.exe
// finds the segmented entries through zip_segments and inflates every
// segment on its own; an entry whose segments do not inflate to exactly their
// lengths from exactly their bytes, or whose joined CRC-32 is not the entry's,
// it reads in one stream instead, as any extractor does. The proof finds them
// with the same code and tells which way each is read, so that what it says
// is what the extractor does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/format.h"

namespace qel::pack {

struct SegmentCheck {
  std::size_t entries = 0;    // segmented entries the extractor inflates by segments
  std::size_t segments = 0;   // their segments, all proved
  std::size_t readWhole = 0;  // entries with a table the extractor cannot use: read in one stream
};

// The archive is the step-up record of length bytes at offset of the open
// installer fd, enciphered with tables. Throws PackError when the file
// cannot be read.
SegmentCheck CheckSegmentedEntries(int fd, const std::filesystem::path& path, std::int64_t offset,
                                   std::int64_t length, const StepUpKeyTables& tables);

}  // namespace qel::pack
