/*
 * Finds the end record by searching backwards from the end of the archive, follows it to the
 * central directory and turns each header there into a ZipEntry. EntryDataStart then takes one
 * such entry and reads its local header to learn where its data begin. Offsets and lengths from
 * the archive are checked against the bytes at hand before they are used, and the first fault in
 * the directory ends the reading with no entries at all.
 */
#include "zip_directory.h"

#include <algorithm>

namespace qel::pkunzip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kCentralBytes = 46;
constexpr std::size_t kLocalBytes = 30;
constexpr std::size_t kLongestComment = 0xFFFF;
// A cap on what one archive can make the reader allocate, as the size comes from the archive
// itself.
constexpr std::uint64_t kLargestDirectory = 64 * 1024 * 1024;

// Little-endian, as ZIP stores its numbers. The caller must have checked that the bytes are there.
std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

ZipDirectory Problem(std::string text) { return ZipDirectory{{}, std::move(text)}; }

}  // namespace

ZipDirectory ReadZipDirectory(const ReadArchiveAt& read, std::uint64_t archiveBytes) {
  if (archiveBytes < kEndBytes) return Problem("it is too short to be a ZIP archive");
  // The end record is the last one, behind at most a 64 KiB comment.
  const std::uint64_t tailBytes = std::min<std::uint64_t>(archiveBytes, kEndBytes + kLongestComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailBytes));
  if (!read(archiveBytes - tailBytes, tail)) return Problem("its end cannot be read");
  std::optional<std::size_t> end;
  // Starts one past the last possible place because the condition steps down first: a tail of 22
  // bytes is tried at 0 only.
  for (std::size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
    // The comment must end exactly where the file does, which rules out a chance signature whose
    // length field does not fit: in a tail of 100 bytes a record at 70 needs a comment of 8.
    if (Get32(tail, at) == kEndSignature && at + kEndBytes + Get16(tail, at + 20) == tail.size()) {
      end = at;
      break;
    }
  }
  if (!end) return Problem("it has no central directory (it is no ZIP archive, or it is cut short)");
  const std::span<const std::uint8_t> record(tail.data() + *end, kEndBytes);
  const std::uint16_t count = Get16(record, 10);
  const std::uint32_t directoryBytes = Get32(record, 12);
  const std::uint32_t directoryOffset = Get32(record, 16);
  if (Get16(record, 4) != 0 || Get16(record, 6) != 0 || Get16(record, 8) != count) {
    return Problem("it is split over several disks, which this extractor does not read");
  }
  // These largest values mark fields whose real value stands in a Zip64 record.
  if (count == 0xFFFF || directoryBytes == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    return Problem("it is a Zip64 archive (over 4 GiB or 65,535 entries), which this extractor does not read");
  }
  const std::uint64_t endOffset = archiveBytes - tailBytes + *end;
  // Widened to 64 bits so that the sum cannot wrap. The directory must end no later than the end
  // record begins.
  if (static_cast<std::uint64_t>(directoryOffset) + directoryBytes > endOffset || directoryBytes > kLargestDirectory) {
    return Problem("its central directory lies outside the archive");
  }
  std::vector<std::uint8_t> directory(directoryBytes);
  if (!read(directoryOffset, directory)) return Problem("its central directory cannot be read");

  ZipDirectory result;
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Room for the fixed part is tested before Get32 reads the signature.
    if (at + kCentralBytes > directory.size() || Get32(directory, at) != kCentralSignature) {
      return Problem("its central directory is damaged at entry " + std::to_string(i + 1));
    }
    const std::span<const std::uint8_t> header(directory.data() + at, kCentralBytes);
    const std::size_t nameBytes = Get16(header, 28);
    const std::size_t extraBytes = Get16(header, 30);
    const std::size_t commentBytes = Get16(header, 32);
    if (at + kCentralBytes + nameBytes + extraBytes + commentBytes > directory.size()) {
      return Problem("its central directory is damaged at entry " + std::to_string(i + 1));
    }
    ZipEntry entry;
    entry.flags = Get16(header, 8);
    entry.method = Get16(header, 10);
    entry.crc = Get32(header, 16);
    entry.compressedBytes = Get32(header, 20);
    entry.uncompressedBytes = Get32(header, 24);
    entry.localHeaderOffset = Get32(header, 42);
    if (entry.compressedBytes == 0xFFFFFFFF || entry.uncompressedBytes == 0xFFFFFFFF ||
        entry.localHeaderOffset == 0xFFFFFFFF) {
      return Problem("it holds Zip64 entries (over 4 GiB), which this extractor does not read");
    }
    entry.name.assign(reinterpret_cast<const char*>(directory.data() + at + kCentralBytes), nameBytes);
    entry.directory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    result.entries.push_back(std::move(entry));
    // Variable parts follow the fixed 46 bytes: a name of 5 with nothing else moves on by 51.
    at += kCentralBytes + nameBytes + extraBytes + commentBytes;
  }
  return result;
}

std::optional<std::uint64_t> EntryDataStart(const ReadArchiveAt& read, std::uint64_t archiveBytes,
                                            const ZipEntry& entry) {
  std::uint8_t header[kLocalBytes];
  if (entry.localHeaderOffset + kLocalBytes > archiveBytes || !read(entry.localHeaderOffset, header)) {
    return std::nullopt;
  }
  if (Get32(header, 0) != kLocalSignature) return std::nullopt;
  // The local header's own name and extra lengths count, which can differ from the central ones:
  // offset 0, name 5 and extra 28 give 63.
  const std::uint64_t start = entry.localHeaderOffset + kLocalBytes + Get16(header, 26) + Get16(header, 28);
  if (start + entry.compressedBytes > archiveBytes) return std::nullopt;
  return start;
}

}  // namespace qel::pkunzip
