#include "payload/record_walk.h"

#include <array>
#include <cstdint>

#include "core/format.h"
#include "payload/payload_records.h"
#include "platform/dos_files/files.h"
#include "platform/errors/run_time_error.h"

namespace qel {

std::vector<RecordEntry> WalkRecords(int file) {
  std::vector<RecordEntry> records;
  const std::int64_t fileLength = FileLength(file);
  std::int64_t at = FilePosition(file);
  while (at < fileLength) {
    std::array<std::uint8_t, kRecordHeaderBytes> header{};
    SetPosition(file, at);
    ReadBytesPastBuffer(file, header);
    const RecordNameField name = ReadRecordNameField(std::span(header).first<kRecordNameBytes>());
    if (name.endMarker || !IsNameInsideTarget(name.name)) break;
    const std::uint32_t length = ReadLittleEndian32(std::span(header).last<kRecordLengthBytes>());
    if (length > kLargestRecordLength) break;
    const std::int64_t dataStart = at + static_cast<std::int64_t>(kRecordHeaderBytes);
    records.push_back({name.name, static_cast<std::int64_t>(length), dataStart});
    at = dataStart + static_cast<std::int64_t>(length);
  }
  return records;
}

namespace {

template <typename Open>
std::vector<RecordEntry> RecordsOf(Open open) {
  // The open takes the lowest free number: known before it, so that a
  // failure after the open closes the file too.
  const int file = FreeFileNumber();
  try {
    open();
    std::vector<RecordEntry> records = WalkRecords(file);
    CloseFile(file);
    return records;
  } catch (const RuntimeError&) {
    CloseFile(file);
    return {};
  }
}

}  // namespace

std::vector<RecordEntry> PayloadRecords(std::string_view installerName) {
  return RecordsOf([installerName] { return OpenPayload(installerName); });
}

std::vector<RecordEntry> ContainerRecords(std::string_view containerName) {
  return RecordsOf([containerName] {
    const int file = FreeFileNumber();
    OpenFile(containerName, FileMode::kBinaryReadOnly, file);
    return file;
  });
}

}  // namespace qel
