// The room an upgrade takes on the disk at its peak, from the sizes of what
// it writes, in the order it writes them: the arithmetic the installer's
// check before its first write and the packer's report share.
//
// Every file is written through a temporary beside its name and then takes
// the place of the old file there: while it is written both hold room, and
// only once it is in place is the old one's room free again. Files take
// room in whole blocks; the file system's own records (directory entries,
// extent trees, inodes where they are counted in blocks) take a margin.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct PlannedWrite {
  std::int64_t newBytes = 0;  // what the file holds once written
  std::int64_t oldBytes = 0;  // what the file it replaces held (0 for a new name)
};

// Bytes rounded up to whole blocks (blockBytes of 0 or less counts bytes).
std::int64_t InWholeBlocks(std::int64_t bytes, std::int64_t blockBytes);

// The most room the writes hold at once beyond what the disk held before
// the first one, margin included; 0 for no writes.
std::int64_t PeakRoomBytes(std::span<const PlannedWrite> writes, std::int64_t blockBytes);

// The margin for the file system's own records over writes that hold
// totalBytes in fileCount files (each already counted in whole blocks): an
// eighth of a block per file for its directory entry and extents, 1/256 of
// the bytes and 256 KiB.
std::int64_t FileSystemMargin(std::int64_t totalBytes, std::int64_t fileCount, std::int64_t blockBytes);

struct SizedName {
  std::string name;  // a record's name (code page 437) or an archive entry's
  std::int64_t bytes = 0;
};

// The writes of a whole upgrade, in their order: the payload's records, the
// archive decoded from the step-up file (as long as it), the archive's
// entries as the extractor unpacks them, the files of the container (their
// names are inside it, so they count as the container's size, all new), and
// the version file. bytesReplaced tells what stands at a name now.
std::vector<PlannedWrite> UpgradeWrites(std::span<const SizedName> payloadRecords,
                                        std::span<const SizedName> archiveEntries,
                                        const std::function<std::int64_t(std::string_view)>& bytesReplaced,
                                        std::int64_t blockBytes);

}  // namespace qel
