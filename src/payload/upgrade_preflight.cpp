// The room an upgrade needs, measured from the payload and the container.
#include "payload/upgrade_preflight.h"

#include <algorithm>
#include <vector>

#include "core/dos_text.h"
#include "core/kit_names.h"
#include "core/upgrade_room.h"
#include "core/archive_directory.h"
#include "core/format.h"
#include "payload/payload_records.h"
#include "payload/record_walk.h"
#include "platform/dos_files/files.h"
#include "platform/dos_files/placement.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// What a write at this name replaces: a regular file there (a link at the
// name is replaced itself and frees nothing).
std::int64_t BytesItReplaces(std::string_view dosName) {
  const NameLook look = LookAtName(dosName);
  return look.kind == EntryKind::kFile && !look.link ? look.bytes : 0;
}

// The archive's entries, read from the step-up file's record in the payload.
std::vector<SizedName> ArchiveEntriesInPayload(std::string_view installerName, const RecordEntry& stepUp) {
  const int file = FreeFileNumber();
  try {
    OpenFile(installerName, FileMode::kBinaryReadOnly, file);
    const ArchiveReader read = [file, &stepUp](std::int64_t offset, std::size_t count) {
      std::vector<std::uint8_t> bytes(count);
      SetPosition(file, stepUp.dataStart + offset);
      ReadBytes(file, bytes);
      DecodeStepUpBytesAt(bytes, offset, BuiltInStepUpKeyTables());
      return bytes;
    };
    const std::optional<std::vector<ArchiveEntry>> entries = ReadArchiveEntries(stepUp.length, read);
    CloseFile(file);
    std::vector<SizedName> sized;
    if (entries) {
      for (const ArchiveEntry& entry : *entries) sized.push_back({entry.name, entry.bytes});
    }
    return sized;
  } catch (const RuntimeError&) {
    CloseFile(file);
    return {};
  }
}

}  // namespace

std::int64_t UpgradePeakNeedBytes(std::string_view installerName, std::int64_t blockBytes) {
  std::vector<SizedName> records;
  std::vector<SizedName> entries;
  for (const RecordEntry& record : PayloadRecords(installerName)) {
    records.push_back({record.name, record.length});
    if (ToLowerDos(record.name) == kStepUpFileName) entries = ArchiveEntriesInPayload(installerName, record);
  }
  return PeakRoomBytes(UpgradeWrites(records, entries, BytesItReplaces, blockBytes), blockBytes);
}

std::optional<FreeRoom> FreeBytesForUpgrade() {
  const std::optional<DiskRoom> room = RoomOnDisk("");
  if (!room) return std::nullopt;
  return FreeRoom{room->freeBytes, room->blockBytes > 0 ? room->blockBytes : 4096};
}

std::string RoomShortfallDetail(std::int64_t needBytes, std::int64_t freeBytes) {
  constexpr std::int64_t kMegabyte = 1000 * 1000;
  const std::int64_t need = (needBytes + kMegabyte - 1) / kMegabyte;
  const std::int64_t free = std::max<std::int64_t>(freeBytes, 0) / kMegabyte;
  return "needs " + std::to_string(need) + " MB, " + std::to_string(free) + " MB " + (free == 1 ? "is" : "are") +
         " free: free some space and run upgr62.exe again";
}

std::string RerunLine() {
  return "Nothing of the product was changed, and the download is sound: once the cause is gone, running "
         "upgr62.exe again completes the upgrade.";
}

}  // namespace qel
