/*
 * Turns a list of compressed segment sizes into a ZIP extra field and back, and decides whether
 * such a list may be used for a given entry. Encoding and decoding share one layout, so a change
 * to either side needs the same change in the other. A table that decodes is only well formed: its
 * numbers still have to pass TableFitsEntry, which compares them with the entry's sizes. Nothing
 * here keeps state between calls.
 */
#include "segment_table.h"

#include <algorithm>

namespace qel::zipseg {
namespace {

constexpr std::size_t kSignatureBytes = sizeof kSegmentTableSignature;
constexpr std::size_t kTableHeaderBytes = kSignatureBytes + 8;
constexpr std::size_t kLargestFieldData = 0xFFFF;

std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// Judges only the signature and the length; segment size and compressed sizes are taken as they
// stand and left to TableFitsEntry.
std::optional<SegmentTable> DecodeTable(std::span<const std::uint8_t> data) {
  if (data.size() < kTableHeaderBytes ||
      !std::equal(data.begin(), data.begin() + kSignatureBytes, kSegmentTableSignature,
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return std::nullopt;
  }
  SegmentTable table;
  table.segmentBytes = ReadU32(data, kSignatureBytes);
  const std::uint32_t count = ReadU32(data, kSignatureBytes + 4);
  // The header and four bytes a segment must account for the whole field, with nothing left over:
  // 3 segments need exactly 16 + 12 = 28 bytes.
  if (data.size() != kTableHeaderBytes + std::size_t{count} * 4) return std::nullopt;
  table.compressedBytes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i)
    table.compressedBytes.push_back(ReadU32(data, kTableHeaderBytes + std::size_t{i} * 4));
  return table;
}

}  // namespace

std::vector<std::uint8_t> EncodeSegmentField(const SegmentTable& table) {
  const std::size_t dataBytes = kTableHeaderBytes + table.compressedBytes.size() * 4;
  // The field's size is a 16-bit number. 16,379 segments make 65,532 bytes and still fit; one more
  // makes 65,536, and the caller gets an empty vector.
  if (dataBytes > kLargestFieldData) return {};
  std::vector<std::uint8_t> field;
  field.reserve(4 + dataBytes);
  PutU16(field, kSegmentTableId);
  PutU16(field, static_cast<std::uint32_t>(dataBytes));
  field.insert(field.end(), kSegmentTableSignature, kSegmentTableSignature + kSignatureBytes);
  PutU32(field, table.segmentBytes);
  PutU32(field, static_cast<std::uint32_t>(table.compressedBytes.size()));
  for (const std::uint32_t bytes : table.compressedBytes) PutU32(field, bytes);
  return field;
}

std::optional<SegmentTable> FindSegmentTable(std::span<const std::uint8_t> extraFields) {
  std::size_t at = 0;
  while (at + 4 <= extraFields.size()) {
    const std::uint32_t id = extraFields[at] | extraFields[at + 1] << 8;
    const std::size_t size = extraFields[at + 2] | extraFields[at + 3] << 8;
    // A field that claims more bytes than are left ends the search, since no later field's start
    // can be known.
    if (at + 4 + size > extraFields.size()) return std::nullopt;
    // Another tool's field of the same ID is stepped over.
    if (id == kSegmentTableId) {
      if (std::optional<SegmentTable> table = DecodeTable(extraFields.subspan(at + 4, size))) return table;
    }
    at += 4 + size;
  }
  return std::nullopt;
}

// For a segment of 1 MiB this gives 1,048,576 + 1,024 + 64 = 1,049,664 bytes.
std::uint64_t LargestCompressedSegment(std::uint32_t segmentBytes) {
  // A compressor falls back to stored blocks for data it cannot shrink, each
  // with a header of 5 bytes (zlib's come every 16 KiB or so); one part in
  // a thousand covers them, the rest the blocks of a flush and the end.
  return std::uint64_t{segmentBytes} + std::uint64_t{segmentBytes} / 1024 + 64;
}

bool TableFitsEntry(const SegmentTable& table, std::uint64_t compressedBytes,
                    std::uint64_t uncompressedBytes) {
  if (table.segmentBytes < kSmallestSegmentBytes || table.segmentBytes > kLargestSegmentBytes)
    return false;
  // Rounds up, so 2.5 MiB in segments of 1 MiB needs 3. The bounds check above has to come first,
  // as it rules out a division by zero. An empty entry needs no segments and never fits.
  const std::uint64_t segments = (uncompressedBytes + table.segmentBytes - 1) / table.segmentBytes;
  if (segments == 0 || table.compressedBytes.size() != segments) return false;
  const std::uint64_t largest = LargestCompressedSegment(table.segmentBytes);
  std::uint64_t sum = 0;
  for (const std::uint32_t bytes : table.compressedBytes) {
    if (bytes == 0 || bytes > largest) return false;
    sum += bytes;
  }
  return sum == compressedBytes;
}

// With 2.5 MiB in segments of 1 MiB, indexes 0 and 1 give 1 MiB, index 2 gives the remaining 512
// KiB, and index 3 gives 0.
std::uint32_t SegmentLength(const SegmentTable& table, std::size_t index,
                            std::uint64_t uncompressedBytes) {
  const std::uint64_t start = std::uint64_t{index} * table.segmentBytes;
  if (start >= uncompressedBytes) return 0;
  const std::uint64_t rest = uncompressedBytes - start;
  return static_cast<std::uint32_t>(rest < table.segmentBytes ? rest : table.segmentBytes);
}

}  // namespace qel::zipseg
