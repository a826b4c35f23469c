/*
 * Works out the disk room an upgrade needs at its worst moment. UpgradeWrites turns the lists of
 * names and sizes into an ordered list of writes; PeakRoomBytes walks it with a running balance
 * and adds FileSystemMargin. The order matters, since room freed by an early write can offset a
 * later one.
 */
#include "core/upgrade_room.h"

#include <algorithm>

#include "core/dos_text.h"
#include "core/kit_names.h"

namespace qel {

std::int64_t InWholeBlocks(std::int64_t bytes, std::int64_t blockBytes) {
  if (bytes <= 0) return 0;
  if (blockBytes <= 0) return bytes;
  // With blocks of 4096, 4097 bytes become 8192, while 4096 stay 4096.
  return (bytes + blockBytes - 1) / blockBytes * blockBytes;
}

std::int64_t FileSystemMargin(std::int64_t totalBytes, std::int64_t fileCount, std::int64_t blockBytes) {
  return fileCount * std::max<std::int64_t>(blockBytes, 0) / 8 + totalBytes / 256 + 256 * 1024;
}

std::int64_t PeakRoomBytes(std::span<const PlannedWrite> writes, std::int64_t blockBytes) {
  if (writes.empty()) return 0;
  std::int64_t held = 0;  // beyond the start, after the writes so far
  std::int64_t peak = 0;
  std::int64_t total = 0;
  for (const PlannedWrite& write : writes) {
    const std::int64_t added = InWholeBlocks(write.newBytes, blockBytes);
    // The temporary is whole while the old file still stands.
    peak = std::max(peak, held + added);
    // held drops below zero when the replaced files were larger. With 4096-byte blocks, writes of
    // 8192 over 4096 and then 4096 over 8192 leave held at 4096, then 0, with a peak of 8192.
    held += added - InWholeBlocks(write.oldBytes, blockBytes);
    total += added;
  }
  return peak + FileSystemMargin(total, static_cast<std::int64_t>(writes.size()), blockBytes);
}

std::vector<PlannedWrite> UpgradeWrites(std::span<const SizedName> payloadRecords,
                                        std::span<const SizedName> archiveEntries,
                                        const std::function<std::int64_t(std::string_view)>& bytesReplaced,
                                        std::int64_t blockBytes) {
  std::vector<PlannedWrite> writes;
  std::int64_t archiveBytes = 0;
  for (const SizedName& record : payloadRecords) {
    writes.push_back({record.bytes, bytesReplaced(record.name)});
    if (ToLowerDos(record.name) == kStepUpFileName) archiveBytes = record.bytes;
  }
  // Without a step-up record this write has 0 bytes but still counts as a file in the margin.
  writes.push_back({archiveBytes, bytesReplaced(kStepUpArchiveFileName)});
  std::int64_t containerBytes = 0;
  for (const SizedName& entry : archiveEntries) {
    writes.push_back({entry.bytes, bytesReplaced(entry.name)});
    if (ToLowerDos(entry.name) == kContainerFileName) containerBytes = entry.bytes;
  }
  writes.push_back({containerBytes, 0});
  writes.push_back({blockBytes, 0});  // the version file
  return writes;
}

}  // namespace qel
