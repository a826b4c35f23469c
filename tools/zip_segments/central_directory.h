// Finding the segmented entries of a ZIP archive: the entries of its central
// directory that carry a segment table which fits them, and whose local
// header agrees with the central one. Everything else in the archive is left
// to an ordinary ZIP reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "segment_table.h"
#include "zip_directory.h"

namespace qel::zipseg {

struct SegmentedEntry {
  std::string name;  // the name bytes of the central directory header
  std::uint32_t crc = 0;
  std::uint64_t compressedBytes = 0;
  std::uint64_t uncompressedBytes = 0;
  std::uint64_t dataOffset = 0;  // where its compressed data begin in the file
  SegmentTable table;
};

// The segment table of a central entry: a plain deflated entry whose table
// carries its signature and fits the entry's sizes. Any doubt is none, and
// the entry is then read the ordinary way.
std::optional<SegmentTable> SegmentTableOf(const CentralEntry& entry);

// The segmented entries, in the order of the central directory; none when the
// archive's central directory cannot be read.
std::vector<SegmentedEntry> FindSegmentedEntries(const ReadAt& read, std::uint64_t archiveBytes);

}  // namespace qel::zipseg
