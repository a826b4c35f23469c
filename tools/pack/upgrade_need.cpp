/*
 * Works out an upgrade's peak need from the installer file alone. The trailer at the file's end
 * gives the payload's start; from there the records are walked and their names and lengths
 * gathered, together with the entries of the archive inside the step-up file. Both lists then go
 * to the shared room calculation.
 */
#include "pack/upgrade_need.h"

#include <array>
#include <fstream>
#include <span>
#include <vector>

#include "core/archive_directory.h"
#include "core/dos_text.h"
#include "core/format.h"
#include "core/kit_names.h"
#include "core/upgrade_room.h"

namespace qel::pack {
namespace {

constexpr std::int64_t kBlockBytes = 4096;

bool ReadAt(std::ifstream& file, std::int64_t at, std::span<std::uint8_t> into) {
  // A short read leaves the stream in a failed state, in which seekg does nothing, so it is
  // cleared before each read.
  file.clear();
  file.seekg(at);
  file.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
  return file.gcount() == static_cast<std::streamsize>(into.size());
}

}  // namespace

std::optional<std::int64_t> UpgradePeakNeed(const std::filesystem::path& installer) {
  std::ifstream file(installer, std::ios::binary);
  std::error_code error;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(installer, error));
  if (!file || error || size < static_cast<std::int64_t>(kPayloadTrailerBytes)) return std::nullopt;
  std::array<std::uint8_t, kPayloadTrailerBytes> trailer{};
  if (!ReadAt(file, size - static_cast<std::int64_t>(kPayloadTrailerBytes), trailer)) return std::nullopt;
  const std::optional<std::uint32_t> start = ReadPayloadTrailer(trailer);
  if (!start) return std::nullopt;

  // The records as the installer walks them, up to the end marker.
  std::vector<SizedName> records;
  std::vector<SizedName> entries;
  const std::int64_t end = size - static_cast<std::int64_t>(kPayloadTrailerBytes);
  // Each turn moves at by at least a header's length, so the walk ends even without an end marker.
  for (std::int64_t at = *start; at + static_cast<std::int64_t>(kRecordHeaderBytes) <= end;) {
    std::array<std::uint8_t, kRecordHeaderBytes> header{};
    if (!ReadAt(file, at, header)) return std::nullopt;
    const RecordNameField name = ReadRecordNameField(std::span(header).first<kRecordNameBytes>());
    if (name.endMarker) break;
    const std::int64_t length = ReadLittleEndian32(std::span(header).last<kRecordLengthBytes>());
    const std::int64_t dataStart = at + static_cast<std::int64_t>(kRecordHeaderBytes);
    // A record that would run into the trailer makes the whole answer none, not a figure from part
    // of the payload.
    if (length > kLargestRecordLength || dataStart + length > end) return std::nullopt;
    records.push_back({name.name, length});
    if (ToLowerDos(name.name) == kStepUpFileName) {
      // Offsets count from the record's data, and the decoding is given the same offset, so the
      // archive reader can ask for pieces in any order.
      const ArchiveReader read = [&file, dataStart](std::int64_t offset, std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        ReadAt(file, dataStart + offset, bytes);
        DecodeStepUpBytesAt(bytes, offset, BuiltInStepUpKeyTables());
        return bytes;
      };
      // An archive that cannot be read adds no entries; the records still count.
      if (const auto found = ReadArchiveEntries(length, read)) {
        for (const ArchiveEntry& entry : *found) entries.push_back({entry.name, entry.bytes});
      }
    }
    at = dataStart + length;
  }
  // In a directory without the product no old file gives room back, whatever its name.
  const auto nothingReplaced = [](std::string_view) -> std::int64_t { return 0; };
  return PeakRoomBytes(UpgradeWrites(records, entries, nothingReplaced, kBlockBytes), kBlockBytes);
}

std::string MegabytesText(std::int64_t bytes) {
  constexpr std::int64_t kMegabyte = 1000 * 1000;
  // Adding one less than a megabyte rounds up: 401000001 bytes give 402 MB, 402000000 also give
  // 402 MB, and 0 gives 0 MB.
  return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

}  // namespace qel::pack
