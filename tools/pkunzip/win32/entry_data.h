// One entry's data unpacked into an open file with zlib: the segments on
// several threads where the entry carries a segment table that fits it (see
// zip_segments/segment_inflation.h), else, and also where the segments do not
// inflate as their table says, the whole entry as one stream, stored or
// deflated. Either way the data count only when their length and CRC-32 are
// the central directory's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "zip_segments/central_directory.h"
#include "zip_segments/segment_inflation.h"

namespace qel::pkunzip {

struct EntryData {
  bool written = false;
  bool diskFailed = false;  // the file could not be written; else the data are damaged
  std::string why;          // what went wrong, when not written
};

// archive: the open archive; dataOffset: where the entry's data begin, its
// local header checked; out: the file, empty, opened for writing.
EntryData WriteEntryData(HANDLE archive, const zipseg::CentralEntry& entry, std::uint64_t dataOffset, HANDLE out);

// The segments' decoder: zlib's raw inflate, one for each thread.
std::unique_ptr<zipseg::SegmentInflater> NewZlibSegmentInflater();
std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

}  // namespace qel::pkunzip
