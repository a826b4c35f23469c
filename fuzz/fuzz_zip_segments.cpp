// Arbitrary bytes as a ZIP archive handed to the extractor's reading of the
// central directory, its search for overlapping entries and its search for
// segmented entries. Every entry found has a table that fits it exactly
// (segments adding up to its compressed size, each within the bound, as many
// as its size needs), and its data offset leaves the data wholly inside the
// archive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "zip_segments/central_directory.h"
#include "zip_segments/entry_spans.h"

namespace {

[[noreturn]] void Fail(std::string_view message) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// The extractor's reading of the whole central directory: every entry it
// hands out lies in front of the directory, never more of them than the end
// record counts (where it counts them), and a data offset it accepts leaves
// the data in front of it. An overlap it finds names two entries of the
// directory, or one and the directory itself.
void CheckDirectory(const qel::zipseg::ReadAt& read, std::size_t size) {
  std::string why;
  const auto place = qel::zipseg::LocateCentralDirectory(read, size, why);
  if (!place) return;
  if (place->offset > size || place->bytes > size - place->offset) Fail("the directory runs past the archive");
  qel::zipseg::CentralDirectoryReader directory(read, *place);
  qel::zipseg::CentralEntry entry;
  std::uint64_t entries = 0;
  while (directory.Next(entry)) {
    if (++entries > place->entries && place->counted) Fail("more entries than the end record counts");
    if (entry.localHeaderOffset >= place->offset) Fail("an entry behind the central directory");
    if (const auto data = qel::zipseg::CheckLocalHeader(read, *place, entry, why)) {
      if (*data > place->offset || entry.compressedBytes > place->offset - *data) Fail("data run into the directory");
    }
  }
  if (!directory.problem().empty()) return;
  if (place->counted && entries != place->entries) Fail("a sound directory that lacks entries");
  if (const auto overlap = qel::zipseg::FindOverlappingEntries(read, *place)) {
    if (overlap->entry == 0 || overlap->entry > entries || overlap->within > entries || overlap->within == overlap->entry)
      Fail("an overlap of entries that are not the directory's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> archive(data, size);
  const qel::zipseg::ReadAt read = [archive](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > archive.size() || into.size() > archive.size() - offset) return false;
    std::copy_n(archive.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
  CheckDirectory(read, size);
  for (const qel::zipseg::SegmentedEntry& entry : qel::zipseg::FindSegmentedEntries(read, size)) {
    const qel::zipseg::SegmentTable& table = entry.table;
    if (!qel::zipseg::TableFitsEntry(table, entry.compressedBytes, entry.uncompressedBytes))
      Fail("an entry's table does not fit it");
    std::uint64_t plain = 0;
    for (std::size_t i = 0; i < table.compressedBytes.size(); ++i) {
      const std::uint32_t length = qel::zipseg::SegmentLength(table, i, entry.uncompressedBytes);
      if (length == 0 || length > table.segmentBytes) Fail("a segment's length is out of bounds");
      plain += length;
    }
    if (plain != entry.uncompressedBytes) Fail("the segments' lengths miss the entry's size");
    if (entry.dataOffset > size || entry.compressedBytes > size - entry.dataOffset)
      Fail("the data run past the archive");
  }
  return 0;
}
