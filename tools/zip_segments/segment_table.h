// The segment table: how the packer's ZIP archive lets its deflated entry be
// inflated on several cores and still be one standard deflate stream.
//
// The entry's data are deflated in segments of a fixed number of bytes, each
// by a compressor of its own (so no segment refers back into the one before)
// and each but the last ended by a full flush (an empty stored block, which
// leaves the stream on a byte boundary without ending it). Joined, the
// segments are an ordinary deflate stream that any extractor reads; apart,
// each inflates on its own from its first byte.
//
// The table travels in a private extra field of the entry's central directory
// header, which other extractors skip. Its data (numbers little-endian):
//   8 bytes  the signature "QELSEGS2", which tells the table from another
//            tool's field of the same ID
//   u32      segment bytes: the uncompressed size of every segment but the last
//   u32      segment count
//   u32      compressed size of each segment, count times
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qel::zipseg {

// The extra field's header ID ("QS" in the file). IDs below 0x3200 belong to
// PKWARE; this one is in none of the published lists.
inline constexpr std::uint16_t kSegmentTableId = 0x5351;
inline constexpr char kSegmentTableSignature[8] = {'Q', 'E', 'L', 'S', 'E', 'G', 'S', '2'};

// Segment sizes a reader inflates on several cores: every segment is held
// whole in memory, compressed and inflated, by each inflating thread, so this
// bounds an extractor's memory (8 threads: 32 MiB). A table of larger
// segments does not fit: the entry is read the ordinary way, in one stream.
// The packer writes segments of 1 MiB.
inline constexpr std::uint32_t kSmallestSegmentBytes = 4 * 1024;
inline constexpr std::uint32_t kLargestSegmentBytes = 2 * 1024 * 1024;

struct SegmentTable {
  std::uint32_t segmentBytes = 0;
  std::vector<std::uint32_t> compressedBytes;  // one per segment, in order
};

// The extra field (ID, size and data) for the table; empty when the table is
// too long for one extra field.
std::vector<std::uint8_t> EncodeSegmentField(const SegmentTable& table);

// The table in an entry's extra-field area, when a field of its ID carries
// the signature and a well-formed table.
std::optional<SegmentTable> FindSegmentTable(std::span<const std::uint8_t> extraFields);

// The largest compressed size a segment of segmentBytes may have: deflate
// grows data it cannot shrink by a few bytes per stored block. A writer that
// would exceed it must not write the table.
std::uint64_t LargestCompressedSegment(std::uint32_t segmentBytes);

// True when the table describes an entry of these sizes exactly: the segment
// size within bounds, as many segments as the uncompressed size needs, no
// segment larger than the bound and their sizes adding up to the compressed size.
bool TableFitsEntry(const SegmentTable& table, std::uint64_t compressedBytes,
                    std::uint64_t uncompressedBytes);

// The uncompressed size of segment index of an entry of uncompressedBytes.
std::uint32_t SegmentLength(const SegmentTable& table, std::size_t index,
                            std::uint64_t uncompressedBytes);

}  // namespace qel::zipseg
