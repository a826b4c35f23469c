/*
 * Finds where an installer's own bytes end when a signature's certificate table may follow them.
 * The head of the file is read for its signing fields; if they name a table that ends the file,
 * each possible amount of padding in front of it is tried, and the first whose trailer leads to an
 * exact chain of records is taken. Otherwise the content end is the file's size. The range
 * functions turn the extent into the bytes that the checksum counts as zero.
 */
#include "core/installer_extent.h"

#include <algorithm>
#include <array>

#include "core/file_reading.h"
#include "core/format.h"
#include "core/release_block.h"

namespace qel {
namespace {

// Signing pads to a multiple of 8 bytes.
constexpr std::uint64_t kMostPadding = 7;
// A real installer carries a handful of records; a chain longer than this is
// not taken as the payload (it would only cost reads).
constexpr std::size_t kMostChainRecords = 4096;

// Whether records from `start` step exactly up to `trailerAt`.
bool RecordsReachTrailer(const ReadBytesAt& read, std::uint64_t start, std::uint64_t trailerAt) {
  std::uint64_t at = start;
  for (std::size_t count = 0; at < trailerAt && count < kMostChainRecords; ++count) {
    std::array<std::uint8_t, kRecordHeaderBytes> header{};
    // The bounds are subtractions from trailerAt, which cannot wrap while at lies below it; the
    // length test further down relies on this header test having passed.
    if (trailerAt - at < kRecordHeaderBytes || !read(at, header)) return false;
    if (ReadRecordNameField(std::span(header).first<kRecordNameBytes>()).endMarker) return false;
    const std::uint64_t length = ReadLittleEndian32(std::span(header).last<kRecordLengthBytes>());
    if (length > kLargestRecordLength || trailerAt - at - kRecordHeaderBytes < length) return false;
    at += kRecordHeaderBytes + length;
  }
  // False also when the record limit ended the loop early; a start equal to trailerAt is true
  // without any record.
  return at == trailerAt;
}

std::optional<std::uint64_t> SignedContentEnd(const ReadBytesAt& read, std::uint64_t tableAt) {
  // The 15 bytes in front of the table hold the trailer and the padding for
  // every amount of padding.
  constexpr std::uint64_t kTail = kPayloadTrailerBytes + kMostPadding;
  if (tableAt < kPayloadTrailerBytes) return std::nullopt;
  // A table nearer than 15 bytes to the file's start gets a shorter tail, of tableAt bytes.
  const std::uint64_t tailAt = tableAt - std::min(tableAt, kTail);
  std::array<std::uint8_t, kTail> tail{};
  const auto tailBytes = static_cast<std::size_t>(tableAt - tailAt);
  if (!read(tailAt, std::span(tail).first(tailBytes))) return std::nullopt;
  for (std::uint64_t padding = 0; padding <= kMostPadding && padding + kPayloadTrailerBytes <= tableAt; ++padding) {
    // Each turn tests the one byte newly counted as padding; those nearer the table were tested in
    // earlier turns.
    if (padding > 0 && tail[tailBytes - padding] != 0) break;  // padding is zero bytes only
    const std::uint64_t end = tableAt - padding;
    // With a full tail of 15 bytes and padding 3, the trailer begins at index 4 and the padding
    // fills 12 to 14.
    const std::size_t trailerIndex = tailBytes - static_cast<std::size_t>(padding) - kPayloadTrailerBytes;
    const std::optional<std::uint32_t> start =
        ReadPayloadTrailer(std::span(tail).subspan(trailerIndex).first<kPayloadTrailerBytes>());
    // The end marker is itself zero bytes, so padding can look like part of a trailer; the chain
    // of records decides.
    if (start && *start <= end - kPayloadTrailerBytes &&
        RecordsReachTrailer(read, *start, end - kPayloadTrailerBytes)) {
      return end;
    }
  }
  return std::nullopt;
}

}  // namespace

InstallerExtent FindInstallerExtent(const ReadBytesAt& read, std::uint64_t size) {
  InstallerExtent extent;
  extent.contentEnd = size;
  std::array<std::uint8_t, kPeHeadBytes> head{};
  const auto headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size()));
  if (!read(0, std::span(head).first(headBytes))) return extent;
  const std::optional<PeSigningFields> fields = ReadPeSigningFields(std::span(head).first(headBytes), size);
  if (!fields || !CertificateTableEndsFile(*fields, size)) return extent;
  extent.signature = fields;
  // When no amount of padding fits, the content is taken to run right up to the table.
  extent.contentEnd = SignedContentEnd(read, fields->tableAt).value_or(fields->tableAt);
  return extent;
}

InstallerExtent FindInstallerExtent(int fd, std::uint64_t size) {
  return FindInstallerExtent([fd](std::uint64_t at, std::span<std::uint8_t> out) { return ReadWholeAt(fd, out, at); },
                             size);
}

std::vector<ZeroedRange> SigningFieldRanges(const InstallerExtent& extent) {
  if (!extent.signature) return {};
  return {{extent.signature->checkSumAt, kPeCheckSumBytes},
          {extent.signature->certificateEntryAt, kPeCertificateEntryBytes}};
}

std::vector<ZeroedRange> ChecksumZeroedRanges(const InstallerExtent& extent, std::uint64_t slotOffset) {
  std::vector<ZeroedRange> ranges = SigningFieldRanges(extent);
  ranges.push_back({slotOffset, kReleaseChecksumBytes});
  return ranges;
}

}  // namespace qel
