/*
 * Parses a record container from pieces of whatever size, keeping only the current header and
 * running totals. Feed switches between gathering a header and passing over data: a full header
 * goes to StartRecord, and the last data byte leads to EndRecord, which files the record. An end
 * marker or a break stops the scan for good, and later bytes are ignored. Finish belongs after the
 * last Feed, since only then can a half-read header or record be judged.
 */
#include "pack/proof/container_scanner.h"

#include <algorithm>
#include <string>

#include <zlib.h>

namespace qel::pack {
namespace {

constexpr std::size_t kNameBytesInMessages = 24;

std::string NameInMessage(const std::string& name) {
  return PrintableRecordName(name, kNameBytesInMessages);
}

// header_ is not cleared between records, so only the filled bytes are copied; the zeros behind
// them keep the previous record's name out.
RecordNameField NameOf(std::span<const std::uint8_t> header, std::size_t filled) {
  std::array<std::uint8_t, kRecordNameBytes> field{};
  std::copy_n(header.begin(), std::min(filled, kRecordNameBytes), field.begin());
  return ReadRecordNameField(field);
}

}  // namespace

void ContainerScanner::StartRecord() {
  const std::int64_t at = offset_ - static_cast<std::int64_t>(kRecordHeaderBytes);
  const RecordNameField field = NameOf(header_, headerFilled_);
  headerFilled_ = 0;
  record_ = RecordInLayout{};
  record_.offset = at;
  record_.name = field.name;
  // A record that fails here is not filed, and with stopped_ set Finish returns this break
  // unchanged.
  const auto fail = [&](std::int64_t where, std::string reason) {
    layout_.breakOffset = where;
    layout_.breakReason = std::move(reason);
    stopped_ = true;
  };
  if (record_.name.empty()) return fail(at, "the record has no name");
  for (const char c : record_.name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return fail(at, "the record name \"" + NameInMessage(record_.name) +
                          "\" holds a control character");
    }
  }
  const std::uint32_t length =
      ReadLittleEndian32(std::span(header_).subspan(kRecordNameBytes).first<4>());
  if (length > kLargestRecordLength) {
    // This break points at the length field, not at the start of the record.
    return fail(at + static_cast<std::int64_t>(kRecordNameBytes),
                "the record \"" + NameInMessage(record_.name) + "\" declares " +
                    std::to_string(length) + " data bytes, more than a record may hold");
  }
  record_.length = length;
  dataLeft_ = length;
  crc_ = crc32_z(0, nullptr, 0);
  inData_ = true;
  // Without this, a container ending in an empty record would look cut short to Finish, as inData_
  // would still be set.
  if (dataLeft_ == 0) EndRecord();  // no data to wait for
}

// Both lists grow together, so crcs_[i] belongs to layout_.records[i]; a record cut short enters
// neither.
void ContainerScanner::EndRecord() {
  layout_.records.push_back(record_);
  ++layout_.recordCount;
  crcs_.push_back(static_cast<std::uint32_t>(crc_));
  inData_ = false;
}

void ContainerScanner::Feed(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && !stopped_) {
    if (inData_) {
      const auto take = static_cast<std::size_t>(
          std::min<std::int64_t>(dataLeft_, static_cast<std::int64_t>(bytes.size())));
      crc_ = crc32_z(crc_, bytes.data(), take);
      dataLeft_ -= static_cast<std::int64_t>(take);
      offset_ += static_cast<std::int64_t>(take);
      bytes = bytes.subspan(take);
      if (dataLeft_ == 0) EndRecord();
      continue;
    }
    const std::size_t take = std::min(kRecordHeaderBytes - headerFilled_, bytes.size());
    std::copy_n(bytes.begin(), take, header_.begin() + static_cast<std::ptrdiff_t>(headerFilled_));
    const bool nameWasShort = headerFilled_ < kRecordNameBytes;
    headerFilled_ += take;
    offset_ += static_cast<std::int64_t>(take);
    bytes = bytes.subspan(take);
    // Tested once per header, as soon as the name field is complete, because an end marker need
    // not be followed by a whole header. It must come before StartRecord, which would take the
    // marker for a record.
    if (nameWasShort && headerFilled_ >= kRecordNameBytes && NameOf(header_, headerFilled_).endMarker) {
      layout_.endMarkerOffset = offset_ - static_cast<std::int64_t>(headerFilled_);
      stopped_ = true;
      return;
    }
    if (headerFilled_ == kRecordHeaderBytes) StartRecord();
  }
}

RecordLayout ContainerScanner::Finish() {
  if (stopped_) return layout_;
  if (inData_) {
    const std::int64_t dataStart = record_.offset + static_cast<std::int64_t>(kRecordHeaderBytes);
    // A record at offset 0 declaring 500 bytes in a container of 324 breaks at 124, with 200 bytes
    // left.
    layout_.breakOffset = dataStart;
    layout_.breakReason = "the record \"" + NameInMessage(record_.name) + "\" declares " +
                          std::to_string(record_.length) + " data bytes, only " +
                          std::to_string(offset_ - dataStart) + " are left";
  } else if (headerFilled_ > 0) {
    const std::int64_t at = offset_ - static_cast<std::int64_t>(headerFilled_);
    // A name field cut short by the end is read zero-filled, as the installer reads it.
    if (NameOf(header_, headerFilled_).endMarker) {
      layout_.endMarkerOffset = at;
    } else {
      layout_.breakOffset = at;
      layout_.breakReason = "a record header needs 124 bytes, only " +
                            std::to_string(headerFilled_) + " are left";
    }
  }
  stopped_ = true;
  return layout_;
}

}  // namespace qel::pack
