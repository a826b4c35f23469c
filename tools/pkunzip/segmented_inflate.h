// Inflating a segmented entry (see zip_segments/segment_table.h) on several
// cores: every thread takes the next segment, inflates it whole, checks its
// length and writes it at its place in the pending file; the segments'
// CRC-32s are then joined and checked against the entry's before the file
// may be put in place. Memory: a compressed and an inflated segment a thread.
#pragma once

#include <string>

#include "target_directory.h"
#include "zip_segments/central_directory.h"

namespace qel::pkunzip {

struct SegmentedOutcome {
  bool written = false;
  bool damaged = false;  // else a failure of the disk
  std::string why;       // what went wrong, when not written
};

// At most this many threads inflate, whatever the cores: beyond it the
// writes into the page cache bound the time.
inline constexpr unsigned kMostInflatingThreads = 8;

// archive: the open archive; dataOffset: where the entry's compressed data begin.
SegmentedOutcome InflateSegmentedEntry(int archive, std::uint64_t dataOffset,
                                       const zipseg::SegmentedEntry& entry, PendingFile& file);

}  // namespace qel::pkunzip
