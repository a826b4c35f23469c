// The layout the installer reads and the packer writes, in one place.
//
// A record is a 120-byte name field (the file's name in code page 437, `\`
// between directory levels, padded with spaces; a first byte of 0 after any
// leading `\` is the end marker instead of a name), a 32-bit length L and L
// data bytes. An executable carries records behind its program, then the end
// marker (four 0 bytes) and the payload start (the offset of the first
// record); a record container holds records from its first byte. Numbers are
// little-endian.
//
// The step-up file is the archive enciphered byte by byte: a byte at position
// i (1 to 667) of its 667-byte block is decoded by subtracting the code of
// subtraction-key character ((i - 1) mod 23) + 1 (modulo 256) and combining
// the result by XOR with the code of XOR-key character ((i - 1) mod 27) + 1;
// enciphering does the reverse. Positions restart with every block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

inline constexpr std::size_t kRecordNameBytes = 120;
inline constexpr std::size_t kRecordLengthBytes = 4;
inline constexpr std::size_t kRecordHeaderBytes = kRecordNameBytes + kRecordLengthBytes;
inline constexpr std::size_t kEndMarkerBytes = 4;
inline constexpr std::size_t kPayloadTrailerBytes = kEndMarkerBytes + 4;
// Lengths and the payload start are read as signed 32-bit numbers.
inline constexpr std::uint32_t kLargestRecordLength = 2147483647;
inline constexpr std::uint32_t kLargestPayloadStart = 2147483647;
inline constexpr std::size_t kDecodeBlockBytes = 667;

std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t, 4> bytes);
std::array<std::uint8_t, 4> LittleEndian32(std::uint32_t value);

// A name field as the installer reads it.
struct RecordNameField {
  bool endMarker = false;
  std::string field;  // leading `\` removed, padded with spaces to 120 bytes again
  std::string name;   // the field without its trailing spaces
};
RecordNameField ReadRecordNameField(std::span<const std::uint8_t, kRecordNameBytes> field);

// The 124 bytes in front of a record's data; name must fit the field. The
// packer checks a name against its rules before it writes it.
std::array<std::uint8_t, kRecordHeaderBytes> RecordHeaderBytes(std::string_view name, std::uint32_t length);

// A directory level that DOS reads as the parent: ".." with any trailing
// blanks, which DOS drops from a name.
bool IsParentLevel(std::string_view level);
// Whether any `\`-separated level of a record name is a parent level.
bool HasParentLevel(std::string_view name);

// A name the installer writes: relative (no drive, no leading separator once
// the leading `\` are dropped), no `/`, no control character, no parent level.
bool IsNameInsideTarget(std::string_view name);

// The trailer behind an executable's records.
std::array<std::uint8_t, kPayloadTrailerBytes> PayloadTrailerBytes(std::uint32_t payloadStart);
// The payload start the trailer names, or nothing when it does not begin
// with the end marker.
std::optional<std::uint32_t> ReadPayloadTrailer(std::span<const std::uint8_t, kPayloadTrailerBytes> trailer);

// The key codes for every position of a block, so that a block is two table
// look-ups per byte.
struct StepUpKeyTables {
  std::array<std::uint8_t, kDecodeBlockBytes> subtract{};
  std::array<std::uint8_t, kDecodeBlockBytes> exclusiveOr{};
};

// Both keys must be non-empty (std::invalid_argument otherwise); their
// lengths are the moduli of the positions.
StepUpKeyTables MakeStepUpKeyTables(std::string_view subtractKey, std::string_view xorKey);
// From the keys this program was built with.
const StepUpKeyTables& BuiltInStepUpKeyTables();

// One block (at most 667 bytes; more are left alone) in place; the key
// positions start at 1 with block[0], also for a short last block.
void DecodeStepUpBlock(std::span<std::uint8_t> block, const StepUpKeyTables& tables);
void EncodeStepUpBlock(std::span<std::uint8_t> block, const StepUpKeyTables& tables);

// Whole streams whose first byte starts a block.
void DecodeStepUpStream(std::span<std::uint8_t> bytes, const StepUpKeyTables& tables);
void EncodeStepUpStream(std::span<std::uint8_t> bytes, const StepUpKeyTables& tables);

}  // namespace qel
