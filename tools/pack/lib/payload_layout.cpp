#include "pack/lib/payload_layout.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace qel::pack {
namespace {

constexpr std::int64_t kNameFieldBytes = 120;
constexpr std::int64_t kRecordHeaderBytes =
    kNameFieldBytes + 4;                          // the name field and a 32-bit length
constexpr std::int64_t kPayloadTrailerBytes = 8;  // end marker and payload start
constexpr std::int64_t kLargestLength = 2147483647;
// Bytes that are not a name at all can fill a whole name field; a message
// needs only enough of them to be recognised.
constexpr std::size_t kNameBytesInMessages = 24;

std::string NameInMessage(const std::string& name) {
  return PrintableRecordName(name, kNameBytesInMessages);
}

std::uint32_t ReadUint32(std::span<const std::uint8_t> bytes, std::int64_t at) {
  const auto i = static_cast<std::size_t>(at);
  return static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[i + 3]) << 24;
}

// The reason must not be empty, since holds() tells a broken layout by it alone.
void Break(RecordLayout& layout, std::int64_t offset, std::string reason) {
  layout.breakOffset = offset;
  layout.breakReason = std::move(reason);
}

// The records from start up to end (exclusive). Stops at an end marker; the
// caller decides whether one may come before end.
void WalkRecords(std::span<const std::uint8_t> file, std::int64_t start, std::int64_t end,
                 RecordLayout& layout) {
  std::int64_t at = start;
  while (at < end) {
    // The installer drops leading `\` before it looks for the end marker, so
    // a field of `\` and a 0 byte ends the records just the same.
    std::int64_t nameStart = at;
    const std::int64_t nameEnd = std::min(at + kNameFieldBytes, end);
    while (nameStart < nameEnd && file[static_cast<std::size_t>(nameStart)] == '\\') ++nameStart;
    if (nameStart < nameEnd && file[static_cast<std::size_t>(nameStart)] == 0) {
      layout.endMarkerOffset = at;
      return;
    }
    if (end - at < kRecordHeaderBytes) {
      Break(layout, at,
            "a record header needs 124 bytes, only " + std::to_string(end - at) + " are left");
      return;
    }
    std::int64_t nameStop = at + kNameFieldBytes;
    while (nameStop > nameStart && file[static_cast<std::size_t>(nameStop - 1)] == ' ') --nameStop;
    RecordInLayout record;
    record.offset = at;
    record.name.assign(reinterpret_cast<const char*>(file.data()) + nameStart,
                       static_cast<std::size_t>(nameStop - nameStart));
    if (record.name.empty()) {
      Break(layout, at, "the record has no name");
      return;
    }
    for (const char c : record.name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        Break(layout, at,
              "the record name \"" + NameInMessage(record.name) + "\" holds a control character");
        return;
      }
    }
    const std::uint32_t length = ReadUint32(file, at + kNameFieldBytes);
    if (length > kLargestLength) {
      Break(layout, at + kNameFieldBytes,
            "the record \"" + NameInMessage(record.name) + "\" declares " + std::to_string(length) +
                " data bytes, more than a record may hold");
      return;
    }
    record.length = length;
    const std::int64_t dataStart = at + kRecordHeaderBytes;
    if (record.length > end - dataStart) {
      Break(layout, dataStart,
            "the record \"" + NameInMessage(record.name) + "\" declares " +
                std::to_string(record.length) + " data bytes, only " +
                std::to_string(end - dataStart) + " are left");
      return;
    }
    layout.records.push_back(std::move(record));
    at = dataStart + length;
  }
}

}  // namespace

RecordLayout ReadPayloadLayout(std::span<const std::uint8_t> file) {
  RecordLayout layout;
  layout.payload = true;
  const auto size = static_cast<std::int64_t>(file.size());
  if (size < kPayloadTrailerBytes) {
    Break(layout, 0, "the file is too short to end in a payload trailer");
    return layout;
  }
  const std::int64_t trailer = size - kPayloadTrailerBytes;
  if (ReadUint32(file, trailer) != 0) {
    Break(layout, trailer, "the payload trailer does not begin with the end marker (four 0 bytes)");
    return layout;
  }
  layout.payloadStart = ReadUint32(file, trailer + 4);
  if (layout.payloadStart > trailer) {
    Break(layout, trailer + 4,
          "the payload start " + std::to_string(layout.payloadStart) +
              " lies beyond the trailer at " + std::to_string(trailer));
    return layout;
  }
  WalkRecords(file, layout.payloadStart, trailer, layout);
  if (!layout.holds()) return layout;
  if (layout.endMarkerOffset >= 0) {
    // The installer would stop here and never reach what follows.
    Break(layout, layout.endMarkerOffset,
          "an end marker comes " + std::to_string(trailer - layout.endMarkerOffset) +
              " bytes before the payload trailer");
    return layout;
  }
  layout.endMarkerOffset = trailer;
  return layout;
}

RecordLayout ReadContainerLayout(std::span<const std::uint8_t> file) {
  RecordLayout layout;
  WalkRecords(file, 0, static_cast<std::int64_t>(file.size()), layout);
  return layout;
}

std::string PrintableRecordName(const std::string& name, std::size_t maxBytes) {
  std::string shown;
  // The limit counts bytes of the name, not characters shown: each escaped byte takes four, so 24
  // bytes can become 96 characters before the dots.
  for (const char c : std::string_view(name).substr(0, maxBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  if (name.size() > maxBytes) shown += "...";
  return shown;
}

}  // namespace qel::pack
