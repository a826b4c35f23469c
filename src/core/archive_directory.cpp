/*
 * Lists the names and uncompressed sizes of a ZIP archive's entries, and separately decodes bytes
 * with keys that depend on their position. ReadArchiveEntries has FindDirectory locate the central
 * directory from the archive's tail, checks that place against the archive's size, then reads the
 * directory in one piece and walks its headers. All access goes through the caller's read
 * function, and a structure that does not fit gives no list at all rather than a partial one.
 */
#include "core/archive_directory.h"

#include <algorithm>


namespace qel {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::size_t kEndOfDirectoryBytes = 22;
// The comment length is a 16-bit field, so the end record starts within the last 22 + 65535 =
// 65557 bytes.
constexpr std::size_t kLargestComment = 65535;
// A directory larger than this is no archive the packer makes: the sizes
// are then left unknown rather than read into memory.
constexpr std::uint64_t kLargestDirectory = 64u << 20;

// Checks no bounds: the caller must ensure that at + width lies within bytes and that width is at
// most 8.
std::uint64_t Little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};

std::optional<DirectoryPlace> FindDirectory(std::int64_t archiveBytes, const ArchiveReader& read) {
  const auto tailBytes =
      static_cast<std::size_t>(std::min<std::int64_t>(archiveBytes, kEndOfDirectoryBytes + kLargestComment));
  const std::int64_t tailStart = archiveBytes - static_cast<std::int64_t>(tailBytes);
  const std::vector<std::uint8_t> tail = read(tailStart, tailBytes);
  if (tail.size() < kEndOfDirectoryBytes) return std::nullopt;
  // Searches backwards, so the signature nearest the end wins. The condition lowers the index
  // before use: a tail of 22 bytes starts at 1 and tests offset 0 only.
  for (std::size_t at = tail.size() - kEndOfDirectoryBytes + 1; at-- > 0;) {
    if (Little(tail, at, 4) != kEndOfDirectory) continue;
    DirectoryPlace place{Little(tail, at + 16, 4), Little(tail, at + 12, 4)};
    // A field at its maximum means that the real value stands in the Zip64 record.
    const bool zip64 = place.offset == 0xFFFFFFFF || place.bytes == 0xFFFFFFFF || Little(tail, at + 10, 2) == 0xFFFF;
    if (!zip64) return place;
    const std::int64_t locator = tailStart + static_cast<std::int64_t>(at) - 20;
    if (locator < 0) return std::nullopt;
    const std::vector<std::uint8_t> found = read(locator, 20);
    if (found.size() < 20 || Little(found, 0, 4) != kZip64Locator) return std::nullopt;
    // The Zip64 record's offset comes from the archive: it is read only
    // where the archive holds all of it.
    const std::uint64_t recordAt = Little(found, 8, 8);
    // Comparing the offset first keeps the subtraction from wrapping. In an archive of 100 bytes,
    // a record at 50 leaves 50, fewer than 56, and is refused.
    if (recordAt > static_cast<std::uint64_t>(archiveBytes) || static_cast<std::uint64_t>(archiveBytes) - recordAt < 56) {
      return std::nullopt;
    }
    const std::vector<std::uint8_t> record = read(static_cast<std::int64_t>(recordAt), 56);
    if (record.size() < 56 || Little(record, 0, 4) != kZip64EndOfDirectory) return std::nullopt;
    return DirectoryPlace{Little(record, 48, 8), Little(record, 40, 8)};
  }
  return std::nullopt;
}

// The uncompressed size in the ZIP64 extra field, which holds it first.
std::optional<std::uint64_t> Zip64Size(std::span<const std::uint8_t> extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto id = Little(extra, at, 2);
    const auto size = static_cast<std::size_t>(Little(extra, at + 2, 2));
    // A field that claims more bytes than are left ends the search.
    if (at + 4 + size > extra.size()) break;
    if (id == 0x0001 && size >= 8) return Little(extra, at + 4, 8);
    at += 4 + size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ArchiveEntry>> ReadArchiveEntries(std::int64_t archiveBytes, const ArchiveReader& read) {
  const std::optional<DirectoryPlace> place = FindDirectory(archiveBytes, read);
  // FindDirectory returns the place as the archive states it, so it is bounded here before it
  // sizes a read.
  if (!place || place->bytes > kLargestDirectory || place->offset > static_cast<std::uint64_t>(archiveBytes) ||
      place->bytes > static_cast<std::uint64_t>(archiveBytes) - place->offset) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> directory =
      read(static_cast<std::int64_t>(place->offset), static_cast<std::size_t>(place->bytes));
  std::vector<ArchiveEntry> entries;
  for (std::size_t at = 0; at + 46 <= directory.size();) {
    if (Little(directory, at, 4) != kCentralHeader) return std::nullopt;
    const auto nameBytes = static_cast<std::size_t>(Little(directory, at + 28, 2));
    const auto extraBytes = static_cast<std::size_t>(Little(directory, at + 30, 2));
    const auto commentBytes = static_cast<std::size_t>(Little(directory, at + 32, 2));
    const std::size_t next = at + 46 + nameBytes + extraBytes + commentBytes;
    // This must precede the name and extra field below, which are taken from the directory without
    // further checks.
    if (next > directory.size()) return std::nullopt;
    std::uint64_t bytes = Little(directory, at + 24, 4);
    if (bytes == 0xFFFFFFFF) {
      const std::span<const std::uint8_t> extra(directory.data() + at + 46 + nameBytes, extraBytes);
      // Without a usable Zip64 field the size stays 4294967295.
      bytes = Zip64Size(extra).value_or(bytes);
    }
    entries.push_back({std::string(directory.begin() + static_cast<std::ptrdiff_t>(at + 46),
                                   directory.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameBytes)),
                       static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX))});
    at = next;
  }
  return entries;
}

// Works in place. The offset is that of bytes[0] in the whole data, so pieces can be decoded
// separately; it must not be negative, or the remainder could not serve as an index.
void DecodeStepUpBytesAt(std::span<std::uint8_t> bytes, std::int64_t offset, const StepUpKeyTables& tables) {
  // Each byte decodes with the keys of its position in its block.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto position = static_cast<std::size_t>((offset + static_cast<std::int64_t>(i)) %
                                                   static_cast<std::int64_t>(kDecodeBlockBytes));
    // Subtraction comes before the XOR and wraps within a byte: 0x10 less 0x20 is 0xF0, and XOR
    // with 0x0F gives 0xFF.
    bytes[i] = static_cast<std::uint8_t>((bytes[i] - tables.subtract[position]) ^ tables.exclusiveOr[position]);
  }
}

}  // namespace qel
