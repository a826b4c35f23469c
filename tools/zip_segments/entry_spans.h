// Where each entry lies in the archive, against all the others: from its
// local header to the end of its data (and of its data descriptor), as the
// local header gives its own length. In an archive that any archiver wrote
// these spans never overlap one another nor the central directory; in a zip
// bomb of overlapping entries the local headers of later entries lie inside
// the data of earlier ones, so that a few kilobytes unpack into gigabytes,
// and Info-ZIP's unzip refuses such an archive as an extractor here must.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zip_directory.h"

namespace qel::zipseg {

struct EntryOverlap {
  std::uint64_t entry = 0;  // the entry (1 for the first of the directory) that begins inside another's span
  std::string name;         // its name bytes as the central directory holds them
  // The entry whose span it begins in; 0 when its own span runs into the
  // central directory instead.
  std::uint64_t within = 0;
  std::string withinName;
};

// The first overlap found, or none. For a directory that reads whole (a
// damaged one gives none: its damage is told elsewhere). Memory: a span
// for each run of entries that do not follow each other in the file.
std::optional<EntryOverlap> FindOverlappingEntries(const ReadAt& read, const CentralDirectoryPlace& place);

}  // namespace qel::zipseg
