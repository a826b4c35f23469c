// Finding the segmented entries of a ZIP archive: its central directory read
// for the entries that carry a segment table and whose table fits them.
// Everything else in the archive is left to an ordinary ZIP reader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "segment_table.h"

namespace qel::zipseg {

// Fills `into` with the archive's bytes from offset on; false when they
// cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

struct SegmentedEntry {
  std::string name;  // the name bytes of the central directory header
  std::uint64_t localHeaderOffset = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedBytes = 0;
  std::uint64_t uncompressedBytes = 0;
  SegmentTable table;
};

// The segmented deflated entries, in the order of the central directory.
// None when the archive has no readable central directory within the first
// 4 GiB (no Zip64), or one larger than the bound below: such an archive is
// read the ordinary way.
std::vector<SegmentedEntry> FindSegmentedEntries(const ReadAt& read, std::uint64_t archiveBytes);

// The central directory is read whole; a larger one is not looked at.
inline constexpr std::uint64_t kLargestCentralDirectory = 16 * 1024 * 1024;

// Where the entry's compressed data begin, from its local header: none when
// that header is not a sound local header of a deflated entry of the same
// name, or its data run past the end of the archive.
std::optional<std::uint64_t> EntryDataOffset(const ReadAt& read, std::uint64_t archiveBytes,
                                             const SegmentedEntry& entry);

}  // namespace qel::zipseg
