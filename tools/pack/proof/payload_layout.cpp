/*
 * Walks the records of a payload or a container and reports either what it found or the first
 * offset where the layout breaks. Both kinds share WalkRecords, and bytes in memory and files
 * share it too, through a ByteReader. A payload is read from its end: the trailer names the first
 * record, and the walk must then arrive exactly at the trailer. Broken input is returned as a
 * break in the layout; exceptions are left to the reader.
 */
#include "pack/proof/payload_layout.h"

#include "core/format.h"
#include "pack/shown_name.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace qel::pack {
namespace {

constexpr auto kNameFieldBytes = static_cast<std::int64_t>(kRecordNameBytes);
constexpr auto kHeaderBytes = static_cast<std::int64_t>(kRecordHeaderBytes);
constexpr auto kTrailerBytes = static_cast<std::int64_t>(kPayloadTrailerBytes);
// Bytes that are not a name at all can fill a whole name field; a message
// needs only enough of them to be recognised.
constexpr std::size_t kNameBytesInMessages = 24;

std::string NameInMessage(const std::string& name) {
  return PrintableRecordName(name, kNameBytesInMessages);
}

std::uint32_t ReadUint32(const ByteReader& file, std::int64_t at) {
  std::array<std::uint8_t, 4> bytes{};
  file(at, bytes);
  return ReadLittleEndian32(bytes);
}

// The name field at `at` as the installer reads it: a field cut short by the
// end is zero-filled, as the installer's reads are.
RecordNameField NameFieldAt(const ByteReader& file, std::int64_t at, std::int64_t end) {
  std::array<std::uint8_t, kRecordNameBytes> field{};
  // Limited by end and not by the file's size, so a walk through a payload never takes trailer
  // bytes for part of a name.
  const auto available = static_cast<std::size_t>(std::min(end - at, kNameFieldBytes));
  file(at, std::span(field).first(available));
  return ReadRecordNameField(field);
}

// Keeps only a view, so the bytes must outlive the reader. It checks no bounds: callers ask only
// for ranges they have compared with the size.
ByteReader MemoryReader(std::span<const std::uint8_t> bytes) {
  return [bytes](std::int64_t at, std::span<std::uint8_t> out) {
    std::copy_n(bytes.begin() + at, out.size(), out.begin());
  };
}

// The reason must not be empty, because holds() judges by it alone. Callers return right after,
// which keeps the first break from being overwritten.
void Break(RecordLayout& layout, std::int64_t offset, std::string reason) {
  layout.breakOffset = offset;
  layout.breakReason = std::move(reason);
}

// The records from start up to end (exclusive). Stops at an end marker; the
// caller decides whether one may come before end.
void WalkRecords(const ByteReader& file, std::int64_t start, std::int64_t end, RecordLayout& layout,
                 const RecordSeen& seen) {
  std::int64_t at = start;
  while (at < end) {
    const RecordNameField field = NameFieldAt(file, at, end);
    // Comes before the header length check because an end marker need not have a whole header's
    // 124 bytes behind it; it would otherwise be reported as a record cut short.
    if (field.endMarker) {
      layout.endMarkerOffset = at;
      return;
    }
    if (end - at < kHeaderBytes) {
      Break(layout, at,
            "a record header needs 124 bytes, only " + std::to_string(end - at) + " are left");
      return;
    }
    RecordInLayout record;
    record.offset = at;
    record.name = field.name;
    if (record.name.empty()) {
      Break(layout, at, "the record has no name");
      return;
    }
    for (const char c : record.name) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
      // as control characters, though code page 437 names may hold them.
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        Break(layout, at,
              "the record name \"" + NameInMessage(record.name) + "\" holds a control character");
        return;
      }
    }
    const std::uint32_t length = ReadUint32(file, at + kNameFieldBytes);
    if (length > kLargestRecordLength) {
      Break(layout, at + kNameFieldBytes,
            "the record \"" + NameInMessage(record.name) + "\" declares " + std::to_string(length) +
                " data bytes, more than a record may hold");
      return;
    }
    record.length = length;
    const std::int64_t dataStart = at + kHeaderBytes;
    // The header check above makes end - dataStart 0 or more. A record of 0 bytes passes, as does
    // one that ends exactly at end.
    if (record.length > end - dataStart) {
      Break(layout, dataStart,
            "the record \"" + NameInMessage(record.name) + "\" declares " +
                std::to_string(record.length) + " data bytes, only " +
                std::to_string(end - dataStart) + " are left");
      return;
    }
    ++layout.recordCount;
    if (seen) {
      seen(record);
    } else {
      layout.records.push_back(std::move(record));
    }
    // A record at 1000 with 50 data bytes has its data at 1124 and its successor at 1174. Even an
    // empty record moves the walk on by 124 bytes, so the loop ends on any input.
    at = dataStart + length;
  }
}

}  // namespace

RecordLayout ReadPayloadLayout(std::span<const std::uint8_t> file) {
  return ReadPayloadLayout(MemoryReader(file), static_cast<std::int64_t>(file.size()));
}

RecordLayout ReadPayloadLayout(const ByteReader& file, std::int64_t size, const RecordSeen& seen) {
  RecordLayout layout;
  layout.payload = true;
  if (size < kTrailerBytes) {
    Break(layout, 0, "the file is too short to end in a payload trailer");
    return layout;
  }
  const std::int64_t trailer = size - kTrailerBytes;
  std::array<std::uint8_t, kPayloadTrailerBytes> trailerBytes{};
  file(trailer, trailerBytes);
  const std::optional<std::uint32_t> payloadStart = ReadPayloadTrailer(trailerBytes);
  if (!payloadStart) {
    Break(layout, trailer, "the payload trailer does not begin with the end marker (four 0 bytes)");
    return layout;
  }
  layout.payloadStart = *payloadStart;
  // A start equal to the trailer's offset is allowed: the walk then meets no record and the layout
  // holds. The break is placed at trailer + 4, where the start is stored behind the four 0 bytes.
  if (layout.payloadStart > trailer) {
    Break(layout, trailer + 4,
          "the payload start " + std::to_string(layout.payloadStart) +
              " lies beyond the trailer at " + std::to_string(trailer));
    return layout;
  }
  WalkRecords(file, layout.payloadStart, trailer, layout, seen);
  // With a break ruled out, an offset of 0 or more below can only mean that the walk stopped early
  // at a marker.
  if (!layout.holds()) return layout;
  if (layout.endMarkerOffset >= 0) {
    // The installer would stop here and never reach what follows.
    Break(layout, layout.endMarkerOffset,
          "an end marker comes " + std::to_string(trailer - layout.endMarkerOffset) +
              " bytes before the payload trailer");
    return layout;
  }
  // The walk ended before the trailer without reading it, so its marker is recorded here.
  layout.endMarkerOffset = trailer;
  return layout;
}

RecordLayout ReadContainerLayout(std::span<const std::uint8_t> file) {
  return ReadContainerLayout(MemoryReader(file), static_cast<std::int64_t>(file.size()));
}

// Unlike in a payload, an end marker before the end is no break here: the walk stops,
// endMarkerOffset tells where, and the layout holds. Empty input holds too, with no records.
RecordLayout ReadContainerLayout(const ByteReader& file, std::int64_t size, const RecordSeen& seen) {
  RecordLayout layout;
  WalkRecords(file, 0, size, layout, seen);
  return layout;
}

std::string PrintableRecordName(const std::string& name, std::size_t maxBytes) {
  return ShownName(name, BeyondAscii::kEscaped, maxBytes);
}

}  // namespace qel::pack
