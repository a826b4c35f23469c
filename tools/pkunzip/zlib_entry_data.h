// One entry's data unpacked with zlib, whatever the host writes them into:
// the segments on several threads where the entry carries a segment table
// that fits it (see zip_segments/segment_inflation.h), else, and also where
// the segments do not inflate as their table says, the whole entry as one
// stream, stored or deflated. Either way the data count only when their
// length and CRC-32 are the central directory's. The Windows extractor
// unpacks with it; the tests run it on both hosts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "zip_segments/central_directory.h"
#include "zip_segments/segment_inflation.h"
#include "zip_segments/zip_directory.h"

namespace qel::pkunzip {

// The file the data go into, empty at the start.
struct EntryOutput {
  // Writes bytes at offset; false with why set when the disk refuses them.
  // Called by one thread at a time.
  std::function<bool(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::string& why)> write;
  // Cuts the file back to nothing; false with why set when it cannot be.
  std::function<bool(std::string& why)> empty;
};

struct EntryData {
  bool written = false;
  bool diskFailed = false;  // the file could not be written; else the data are damaged
  std::string why;          // what went wrong, when not written
};

// read: the archive's bytes, from several threads at once; dataOffset: where
// the entry's data begin, its local header checked.
EntryData UnpackWithZlib(const zipseg::ReadAt& read, const zipseg::CentralEntry& entry, std::uint64_t dataOffset,
                         const EntryOutput& out);

// The segments' decoder: zlib's raw inflate, one for each thread.
std::unique_ptr<zipseg::SegmentInflater> NewZlibSegmentInflater();
std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

}  // namespace qel::pkunzip
