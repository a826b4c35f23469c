// Inflating a segmented entry (see zip_segments/segment_inflation.h) on
// several cores with libdeflate, into the pending file.
#pragma once

#include "pkunzip/posix/target_directory.h"
#include "zip_segments/central_directory.h"
#include "zip_segments/segment_inflation.h"

namespace qel::pkunzip {

// archive: the open archive.
zipseg::SegmentedOutcome InflateSegmentedEntry(int archive, const zipseg::SegmentedEntry& entry, PendingFile& file);

}  // namespace qel::pkunzip
