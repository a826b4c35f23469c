// Small ZIP archives built field by field for the tests of the kit's ZIP
// reader, with what ordinary archivers write (stored and deflated entries,
// Zip64 fields and end records, data descriptors, a self-extracting stub, a
// comment) and the offsets of their parts, so that a test can damage one
// field; and data deflated in segments as the packer does it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zip_segments/segment_table.h"
#include "zip_segments/zip_directory.h"

namespace qel::test {

struct FixtureEntry {
  std::string name;
  std::string data;                 // as the archive holds them (deflated for method 8)
  std::uint64_t plainBytes = 0;     // the uncompressed size
  std::uint32_t crc = 0;            // of the uncompressed bytes
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t madeBy = 3u << 8 | 20;  // Unix
  std::uint32_t externalAttributes = 0100644u << 16;
  std::string centralExtra;  // extra fields of the central header, beside a Zip64 one
  std::string localExtra;    // of the local header
  bool zip64 = false;        // sizes and offset only in Zip64 fields, as zip -fz writes them
  bool descriptor = false;   // CRC and sizes zero in the local header, a data descriptor behind the data
};

FixtureEntry StoredEntry(std::string name, std::string data);
// data deflated as one raw stream.
FixtureEntry DeflatedEntry(std::string name, const std::string& data);

struct FixtureArchive {
  std::vector<FixtureEntry> entries;
  std::string stub = {};  // bytes in front of the archive, as a self-extractor's program
  std::string comment = {};
  bool zip64EndRecord = false;  // a Zip64 end record and locator, the classic record's numbers at their markers
};

struct BuiltArchive {
  std::string bytes;
  std::vector<std::size_t> localHeaders;  // where each entry's local header is in bytes
  std::vector<std::size_t> centralHeaders;
  std::size_t directory = 0;     // where the central directory begins
  std::size_t directoryEnd = 0;  // and ends: a Zip64 end record, or the end record
  std::size_t endRecord = 0;
};

BuiltArchive BuildArchive(const FixtureArchive& archive);

// A reader of the bytes, as the extractors read their archive file.
zipseg::ReadAt ReaderOf(const std::string& bytes);

// Little-endian numbers written into bytes at an offset.
void Put16At(std::string& bytes, std::size_t at, std::uint32_t value);
void Put32At(std::string& bytes, std::size_t at, std::uint32_t value);

// Data deflated in segments of segmentBytes as the packer writes them: each
// by a raw deflater of its own, every one but the last ended by a full
// flush; their table, and a deflated entry that carries it.
struct SegmentedData {
  std::string plain;
  std::string packed;
  zipseg::SegmentTable table;
};
SegmentedData DeflateInSegments(std::string plain, std::uint32_t segmentBytes);
FixtureEntry SegmentedEntryOf(std::string name, const SegmentedData& data);

// A zip bomb of overlapping entries, as the attacks on unzip build it: the
// data of each entry are a stored deflate block that quotes the local
// header of the next entry, followed by that entry's own data; the last one
// holds zeros deflated (kernelBytes of them). So every entry but the last
// holds the local headers of all those behind it, each of them a sound
// entry that unpacks all the zeros again.
std::string OverlappingEntriesArchive(int entries, std::size_t kernelBytes);

// Bytes that deflate to a fraction of their size, different for each seed.
std::string TextOf(std::size_t bytes, unsigned seed = 1);

}  // namespace qel::test
