// Reading the layout of records back from bytes that may come from anywhere:
// a built installer (records behind the program, then the end marker and the
// payload start) or a record container (records from the first byte). Every
// field is checked against what is left of the input before it is used, so
// any input yields either the records or the offset where the layout breaks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qel::pack {

struct RecordInLayout {
  std::string name;         // the name field without leading `\` and trailing blanks
  std::int64_t offset = 0;  // where the record's name field starts
  std::int64_t length = 0;  // data bytes; the data start at offset + 124
};

struct RecordLayout {
  bool payload = false;            // records behind a program, with a trailer
  std::int64_t payloadStart = -1;  // payload only: the offset the trailer names, -1 when unread
  std::vector<RecordInLayout> records;  // empty when a walk handed them on (RecordSeen)
  std::size_t recordCount = 0;          // the records read, kept or handed on
  std::int64_t endMarkerOffset = -1;  // where an end marker was met, -1 when none
  // Empty when the layout holds; otherwise what is wrong, at breakOffset.
  std::string breakReason;
  std::int64_t breakOffset = -1;

  bool holds() const { return breakReason.empty(); }
};

// Reads out.size() bytes at offset `at`, which lie inside the input; throws
// PackError when they cannot be read.
using ByteReader = std::function<void(std::int64_t at, std::span<std::uint8_t> out)>;

// Told each record as a walk meets it, in their order. A walk that tells
// keeps none, so that a file of any number of records is read in bounded
// memory.
using RecordSeen = std::function<void(const RecordInLayout&)>;

// The records behind a program: the last 8 bytes are four 0 bytes and the
// offset of the first record; the records must run exactly up to the trailer.
RecordLayout ReadPayloadLayout(std::span<const std::uint8_t> file);
// The same from a file of `size` bytes read piece by piece: only the record
// headers and the trailer are read.
RecordLayout ReadPayloadLayout(const ByteReader& file, std::int64_t size, const RecordSeen& seen = {});

// Records from offset 0 to the end, or to an end marker.
RecordLayout ReadContainerLayout(std::span<const std::uint8_t> file);
// The same from a file of `size` bytes, only the record headers read.
RecordLayout ReadContainerLayout(const ByteReader& file, std::int64_t size, const RecordSeen& seen = {});

// The name as it may be shown on a terminal: control characters and bytes
// outside printable ASCII as \xNN; cut short with "..." after maxBytes.
std::string PrintableRecordName(const std::string& name, std::size_t maxBytes = std::string::npos);

}  // namespace qel::pack
