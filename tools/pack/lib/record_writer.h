// The writing side of the payload: named records, record containers, and an
// executable with its payload appended. Host files only; large data files are
// streamed, never loaded whole.
//
// Layout (numbers little-endian):
//   record     120-byte name padded with spaces, 32-bit length L, L data bytes
//   container  records back to back, optionally ended by the end marker
//   executable the program, its records, the end marker (four 0 bytes) and the
//              payload start (32-bit offset of the first record)
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qel {

inline constexpr std::size_t kRecordNameWidth = 120;
inline constexpr std::size_t kRecordHeaderBytes = kRecordNameWidth + 4;
inline constexpr std::size_t kEndMarkerBytes = 4;
// The installer reads lengths and the payload start as signed 32-bit numbers.
inline constexpr std::uint64_t kLargestRecordLength = 2147483647;
inline constexpr std::uint64_t kLargestPayloadStart = 2147483647;

// A failure of the packer, its message saying what happened and what to do.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Why `name` cannot be a record name, or an empty string when it can. A record
// name is a DOS path relative to the target directory (`\` separates); the
// installer refuses names that reach outside it, so the packer must not make them.
std::string RecordNameProblem(std::string_view name);

// The 124 bytes in front of a record's data. Throws PackError for a bad name
// or a length beyond the format.
std::string RecordHeader(std::string_view name, std::uint64_t length);

// A whole record held in memory (for small data).
std::string BuildRecord(std::string_view name, std::string_view data);

// Writes a record whose data is the host file `dataFile`, streamed.
void WriteRecordFromFile(std::ostream& out, std::string_view name,
                         const std::filesystem::path& dataFile);

void WriteEndMarker(std::ostream& out);

struct RecordFile {
  std::string name;               // the record name
  std::filesystem::path dataFile; // the host file that holds its data
};

// Writes the container `container` from `records`, with the end marker when
// asked. The file appears whole or not at all.
void WriteRecordContainer(const std::filesystem::path& container,
                          std::span<const RecordFile> records, bool withEndMarker);

// Writes `output` as a copy of `executable` (permissions included) followed by
// the records, the end marker and the payload start. Returns the payload start.
// The file appears whole or not at all.
std::uint32_t AppendPayload(const std::filesystem::path& executable,
                            std::span<const RecordFile> records,
                            const std::filesystem::path& output);

}  // namespace qel
