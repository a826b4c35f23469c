/*
 * Walks the central directory and puts each entry first to the table test and then to the local
 * header check, passing over in silence one that fails either.
 */
#include "central_directory.h"

namespace qel::zipseg {

std::optional<SegmentTable> SegmentTableOf(const CentralEntry& entry) {
  constexpr std::uint16_t kEncryption = kEncryptedFlag | kStrongEncryptionFlag;
  if (entry.method != kDeflateMethod || (entry.flags & kEncryption) != 0 || entry.uncompressedBytes == 0)
    return std::nullopt;
  std::optional<SegmentTable> table = FindSegmentTable(entry.extra);
  if (!table || !TableFitsEntry(*table, entry.compressedBytes, entry.uncompressedBytes)) return std::nullopt;
  return table;
}

std::vector<SegmentedEntry> FindSegmentedEntries(const ReadAt& read, std::uint64_t archiveBytes) {
  std::string why;
  const std::optional<CentralDirectoryPlace> place = LocateCentralDirectory(read, archiveBytes, why);
  if (!place) return {};
  std::vector<SegmentedEntry> found;
  CentralDirectoryReader directory(read, *place);
  CentralEntry entry;
  while (directory.Next(entry)) {
    std::optional<SegmentTable> table = SegmentTableOf(entry);
    if (!table) continue;
    // Comes after the table test, so local headers are read only for entries that have a usable
    // table.
    const std::optional<std::uint64_t> data = CheckLocalHeader(read, *place, entry, why);
    if (!data) continue;
    // The name is copied, for entry is filled again in the next round; the table is not needed
    // again and is moved.
    found.push_back(SegmentedEntry{entry.name, entry.crc, entry.compressedBytes, entry.uncompressedBytes, *data,
                                   std::move(*table)});
  }
  return found;
}

}  // namespace qel::zipseg
