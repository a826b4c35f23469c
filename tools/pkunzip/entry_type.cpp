/*
 * Sorts an entry into file, directory or refused, with the permissions to give it. A Unix mode,
 * where there is one, decides by its type bits, and the DOS attribute bits are then ignored. A
 * trailing separator makes a directory of the entry on either path, unless the mode leads to a
 * refusal.
 */
#include "pkunzip/entry_type.h"

namespace qel::pkunzip {
namespace {

constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;

// The file type bits of a Unix mode, as a Unix tool records them.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kSocket = 0140000;
constexpr std::uint32_t kSymbolicLink = 0120000;
constexpr std::uint32_t kRegular = 0100000;
constexpr std::uint32_t kBlockDevice = 0060000;
constexpr std::uint32_t kDirectory = 0040000;
constexpr std::uint32_t kCharacterDevice = 0020000;
constexpr std::uint32_t kFifo = 0010000;

bool EndsInSeparator(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

EntryType Refused(const char* why) { return EntryType{EntryKind::kRefused, why, 0}; }

}  // namespace

EntryType TypeOf(const zipseg::CentralEntry& entry, std::string_view name) {
  // A zero upper half counts as no mode at all, even if the host byte says Unix; the DOS bits are
  // used then.
  const bool unixMode = (entry.madeBy >> 8) == zipseg::kHostUnix && (entry.externalAttributes >> 16) != 0;
  if (!unixMode) {
    if (EndsInSeparator(name) || (entry.externalAttributes & kDosDirectory) != 0)
      return EntryType{EntryKind::kDirectory, nullptr, 0755};
    return EntryType{EntryKind::kFile, nullptr, (entry.externalAttributes & kDosReadOnly) != 0 ? 0444u : 0644u};
  }
  const std::uint32_t mode = entry.externalAttributes >> 16;
  // Set-user-ID, set-group-ID and sticky bits are dropped: 0104755 gives 0755, and 0100000, with
  // no permission bits, gives 0644.
  const std::uint32_t permissions = (mode & 0777) != 0 ? (mode & 0777) : 0644;
  switch (mode & kTypeMask) {
    // A mode with permission bits but no type, such as 0644, counts as a regular file.
    case 0:
    case kRegular:
      if (EndsInSeparator(name)) return EntryType{EntryKind::kDirectory, nullptr, 0755};
      return EntryType{EntryKind::kFile, nullptr, permissions};
    case kDirectory: return EntryType{EntryKind::kDirectory, nullptr, 0755};
    case kSymbolicLink: return Refused("it is a symbolic link");
    case kCharacterDevice:
    case kBlockDevice: return Refused("it is a device");
    case kFifo: return Refused("it is a FIFO");
    case kSocket: return Refused("it is a socket");
    default: return Refused("it is of an unknown kind");
  }
}

}  // namespace qel::pkunzip
