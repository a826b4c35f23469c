#include "central_directory.h"

#include <algorithm>

namespace qel::zipseg {
namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kLargestComment = 0xFFFF;
constexpr std::uint32_t kDeflated = 8;
constexpr std::uint32_t kEncryptedFlag = 1;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

std::uint32_t U16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return U16(bytes, at) | U16(bytes, at + 2) << 16;
}

struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  std::uint32_t entries = 0;
};

// The end record is the last 22 bytes but for a comment of up to 64 KiB; the
// last signature whose comment reaches exactly to the end of the file is it.
std::optional<DirectoryPlace> FindDirectory(const ReadAt& read, std::uint64_t archiveBytes) {
  if (archiveBytes < kEndRecordBytes) return std::nullopt;
  const std::uint64_t tailBytes = std::min<std::uint64_t>(archiveBytes, kEndRecordBytes + kLargestComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailBytes));
  if (!read(archiveBytes - tailBytes, tail)) return std::nullopt;
  for (std::size_t at = tail.size() - kEndRecordBytes + 1; at-- > 0;) {
    if (U32(tail, at) != kEndRecordSignature) continue;
    if (at + kEndRecordBytes + U16(tail, at + 20) != tail.size()) continue;
    // A directory split over several disks, or one that needs Zip64, is not
    // looked at.
    if (U16(tail, at + 4) != 0 || U16(tail, at + 6) != 0) return std::nullopt;
    DirectoryPlace place;
    place.entries = U16(tail, at + 10);
    place.bytes = U32(tail, at + 12);
    place.offset = U32(tail, at + 16);
    if (place.entries == 0xFFFF || place.bytes == kZip64Marker || place.offset == kZip64Marker)
      return std::nullopt;
    const std::uint64_t endRecord = archiveBytes - tailBytes + at;
    if (place.offset + place.bytes > endRecord) return std::nullopt;
    return place;
  }
  return std::nullopt;
}

}  // namespace

std::vector<SegmentedEntry> FindSegmentedEntries(const ReadAt& read, std::uint64_t archiveBytes) {
  const std::optional<DirectoryPlace> place = FindDirectory(read, archiveBytes);
  if (!place || place->bytes > kLargestCentralDirectory) return {};
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(place->bytes));
  if (!read(place->offset, directory)) return {};

  std::vector<SegmentedEntry> found;
  const std::span<const std::uint8_t> bytes(directory);
  std::size_t at = 0;
  for (std::uint32_t index = 0; index < place->entries; ++index) {
    if (at + kCentralHeaderBytes > bytes.size() || U32(bytes, at) != kCentralHeaderSignature) break;
    const std::uint32_t flags = U16(bytes, at + 8);
    const std::uint32_t method = U16(bytes, at + 10);
    const std::size_t nameBytes = U16(bytes, at + 28);
    const std::size_t extraBytes = U16(bytes, at + 30);
    const std::size_t commentBytes = U16(bytes, at + 32);
    const std::size_t next = at + kCentralHeaderBytes + nameBytes + extraBytes + commentBytes;
    if (next > bytes.size()) break;
    const std::uint32_t compressed = U32(bytes, at + 20);
    const std::uint32_t uncompressed = U32(bytes, at + 24);
    const std::uint32_t localOffset = U32(bytes, at + 42);
    const bool plainDeflate = method == kDeflated && (flags & kEncryptedFlag) == 0 &&
                              compressed != kZip64Marker && uncompressed != kZip64Marker &&
                              localOffset != kZip64Marker;
    if (plainDeflate) {
      const std::span<const std::uint8_t> extra =
          bytes.subspan(at + kCentralHeaderBytes + nameBytes, extraBytes);
      std::optional<SegmentTable> table = FindSegmentTable(extra);
      if (table && TableFitsEntry(*table, compressed, uncompressed)) {
        SegmentedEntry entry;
        const auto* name = reinterpret_cast<const char*>(bytes.data() + at + kCentralHeaderBytes);
        entry.name.assign(name, nameBytes);
        entry.localHeaderOffset = localOffset;
        entry.crc = U32(bytes, at + 16);
        entry.compressedBytes = compressed;
        entry.uncompressedBytes = uncompressed;
        entry.table = std::move(*table);
        found.push_back(std::move(entry));
      }
    }
    at = next;
  }
  return found;
}

std::optional<std::uint64_t> EntryDataOffset(const ReadAt& read, std::uint64_t archiveBytes,
                                             const SegmentedEntry& entry) {
  std::vector<std::uint8_t> header(kLocalHeaderBytes + entry.name.size());
  if (entry.localHeaderOffset + header.size() > archiveBytes ||
      !read(entry.localHeaderOffset, header)) {
    return std::nullopt;
  }
  if (U32(header, 0) != kLocalHeaderSignature || U16(header, 8) != kDeflated ||
      (U16(header, 6) & kEncryptedFlag) != 0 || U16(header, 26) != entry.name.size() ||
      !std::equal(entry.name.begin(), entry.name.end(), header.begin() + kLocalHeaderBytes)) {
    return std::nullopt;
  }
  const std::uint64_t data = entry.localHeaderOffset + header.size() + U16(header, 28);
  if (data + entry.compressedBytes > archiveBytes) return std::nullopt;
  return data;
}

}  // namespace qel::zipseg
