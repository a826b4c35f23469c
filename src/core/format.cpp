/*
 * Converts between raw bytes and the installer's structures: little-endian numbers, record
 * headers, the payload trailer and the step-up cipher. It also judges whether a record name stays
 * inside the target directory. The block and stream functions for the cipher share one templated
 * transform, whose flag picks the direction, and take their key bytes from tables that
 * MakeStepUpKeyTables fills beforehand.
 */
#include "core/format.h"

#include <algorithm>
#include <stdexcept>

#include "qel_settings.h"

namespace qel {
namespace {

// Restrict-qualified parameters tell the compiler that the block and the
// tables do not overlap, so it needs no run-time alias check. The
// fixed-length inner loop lets it use vector instructions at the default
// optimisation level too, where it will not vectorise a loop whose trip
// count it does not know. Unsigned 8-bit results wrap modulo 256: exactly
// "add 256 when negative".
template <bool kDecode>
inline std::uint8_t TransformByte(std::uint8_t byte, std::uint8_t subtract, std::uint8_t exclusiveOr) {
  // The arithmetic runs in int and the cast keeps the low 8 bits. With subtract 0x41 and XOR 0x42,
  // byte 0x10 decodes to 0xCF, then 0x8D; encoding 0x8D gives 0xCF, then 0x110, cut to 0x10. The
  // two steps must stay in opposite order for the directions to cancel out.
  if constexpr (kDecode) return static_cast<std::uint8_t>((byte - subtract) ^ exclusiveOr);
  return static_cast<std::uint8_t>((byte ^ exclusiveOr) + subtract);
}

template <bool kDecode>
void TransformBytes(std::uint8_t* __restrict bytes, const std::uint8_t* __restrict subtract,
                    const std::uint8_t* __restrict exclusiveOr, std::size_t count) {
  constexpr std::size_t kLane = 32;
  std::size_t at = 0;
  // A full block of 667 bytes takes 20 lanes (640 bytes) here and leaves 27 to the loop below.
  for (; at + kLane <= count; at += kLane) {
    for (std::size_t lane = 0; lane < kLane; ++lane) {
      bytes[at + lane] = TransformByte<kDecode>(bytes[at + lane], subtract[at + lane], exclusiveOr[at + lane]);
    }
  }
  for (; at < count; ++at) bytes[at] = TransformByte<kDecode>(bytes[at], subtract[at], exclusiveOr[at]);
}

template <bool kDecode>
void TransformStream(std::span<std::uint8_t> bytes, const StepUpKeyTables& tables) {
  // Every block starts again at table index 0: 1500 bytes go as 667, 667 and 166. The tables have
  // 667 entries, so a larger count would read past them.
  for (std::size_t start = 0; start < bytes.size(); start += kDecodeBlockBytes) {
    const std::size_t count = std::min(kDecodeBlockBytes, bytes.size() - start);
    TransformBytes<kDecode>(bytes.data() + start, tables.subtract.data(), tables.exclusiveOr.data(), count);
  }
}

}  // namespace

std::uint32_t ReadLittleEndian32(std::span<const std::uint8_t, 4> bytes) {
  // Widened before shifting, because a byte would otherwise be promoted to a signed int, and 0x80
  // or more shifted by 24 does not fit one.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::array<std::uint8_t, 4> LittleEndian32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

RecordNameField ReadRecordNameField(std::span<const std::uint8_t, kRecordNameBytes> field) {
  RecordNameField result;
  result.field.assign(field.begin(), field.end());
  const std::size_t firstKept = result.field.find_first_not_of('\\');
  // A field of nothing but `\` is emptied here and then refilled with spaces, so it yields an
  // empty name and not an end marker.
  result.field.erase(0, firstKept == std::string::npos ? result.field.size() : firstKept);
  result.field.resize(kRecordNameBytes, ' ');
  // Tested after the leading `\` are gone and the padding is back, so field[0] exists and `\`
  // followed by a 0 byte counts as the marker.
  result.endMarker = result.field[0] == '\0';
  const std::size_t lastKept = result.field.find_last_not_of(' ');
  result.name = result.field.substr(0, lastKept == std::string::npos ? 0 : lastKept + 1);
  return result;
}

std::array<std::uint8_t, kRecordHeaderBytes> RecordHeaderBytes(std::string_view name, std::uint32_t length) {
  std::array<std::uint8_t, kRecordHeaderBytes> header{};
  std::fill(header.begin(), header.begin() + kRecordNameBytes, std::uint8_t{' '});
  // A name longer than 120 bytes is cut, which keeps it out of the length bytes.
  std::copy_n(name.begin(), std::min(name.size(), kRecordNameBytes), header.begin());
  const std::array<std::uint8_t, 4> bytes = LittleEndian32(length);
  std::copy(bytes.begin(), bytes.end(), header.begin() + kRecordNameBytes);
  return header;
}

bool IsParentLevel(std::string_view level) {
  while (!level.empty() && level.back() == ' ') level.remove_suffix(1);
  return level == "..";
}

bool HasParentLevel(std::string_view name) {
  for (std::size_t start = 0;;) {
    const std::size_t end = name.find('\\', start);
    // The last level has no `\` behind it, so npos is passed on as "up to the end". In "A\.. \B"
    // the second level is ".. ", which counts as a parent level.
    if (IsParentLevel(name.substr(start, end == std::string_view::npos ? end : end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool IsNameInsideTarget(std::string_view name) {
  if (name.empty()) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  for (const char c : name) {
    // The cast matters for code page 437 letters: as signed chars, bytes from 0x80 up would be
    // negative and be refused as control characters.
    if (c == '/' || static_cast<unsigned char>(c) < 32) return false;
  }
  return !HasParentLevel(name);
}

std::array<std::uint8_t, kPayloadTrailerBytes> PayloadTrailerBytes(std::uint32_t payloadStart) {
  // Zero-filled, so the first four bytes already form the end marker; only the payload start is
  // copied in.
  std::array<std::uint8_t, kPayloadTrailerBytes> trailer{};
  const std::array<std::uint8_t, 4> start = LittleEndian32(payloadStart);
  std::copy(start.begin(), start.end(), trailer.begin() + kEndMarkerBytes);
  return trailer;
}

std::optional<std::uint32_t> ReadPayloadTrailer(std::span<const std::uint8_t, kPayloadTrailerBytes> trailer) {
  if (ReadLittleEndian32(trailer.first<4>()) != 0) return std::nullopt;
  // The value is returned as read, without comparing it with kLargestPayloadStart.
  return ReadLittleEndian32(trailer.last<4>());
}

StepUpKeyTables MakeStepUpKeyTables(std::string_view subtractKey, std::string_view xorKey) {
  // An empty key would make the remainder below a division by zero.
  if (subtractKey.empty() || xorKey.empty()) {
    throw std::invalid_argument("a step-up key text is empty; both keys need at least one character");
  }
  StepUpKeyTables tables;
  for (std::size_t position = 0; position < kDecodeBlockBytes; ++position) {
    // The key repeats across the block: with 23 characters, index 23 takes the first one again.
    // Indices count from 0 here, where the format's positions count from 1.
    tables.subtract[position] = static_cast<std::uint8_t>(subtractKey[position % subtractKey.size()]);
    tables.exclusiveOr[position] = static_cast<std::uint8_t>(xorKey[position % xorKey.size()]);
  }
  return tables;
}

const StepUpKeyTables& BuiltInStepUpKeyTables() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // when several threads arrive at once.
  static const StepUpKeyTables tables = MakeStepUpKeyTables(settings::kSubtractKey, settings::kXorKey);
  return tables;
}

void DecodeStepUpBlock(std::span<std::uint8_t> block, const StepUpKeyTables& tables) {
  // The limit keeps the transform inside the 667-entry tables.
  TransformBytes<true>(block.data(), tables.subtract.data(), tables.exclusiveOr.data(),
                       std::min(block.size(), kDecodeBlockBytes));
}

void EncodeStepUpBlock(std::span<std::uint8_t> block, const StepUpKeyTables& tables) {
  TransformBytes<false>(block.data(), tables.subtract.data(), tables.exclusiveOr.data(),
                        std::min(block.size(), kDecodeBlockBytes));
}

void DecodeStepUpStream(std::span<std::uint8_t> bytes, const StepUpKeyTables& tables) {
  // A stream handed over in parts must be split at multiples of 667, such as 1334, or the key
  // positions restart in the wrong place.
  TransformStream<true>(bytes, tables);
}

void EncodeStepUpStream(std::span<std::uint8_t> bytes, const StepUpKeyTables& tables) {
  TransformStream<false>(bytes, tables);
}

}  // namespace qel
