/*
 * Sorts a central directory entry into file, directory or refusal, with the permissions it is to
 * get. A recorded Unix mode decides when there is one, else the DOS bits; a trailing separator
 * makes a directory in both cases, unless the mode names a kind that is refused.
 */
#include "pkunzip/posix/entry_type.h"

#include <sys/stat.h>

namespace qel::pkunzip {
namespace {

constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;

bool EndsInSeparator(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

EntryType Refused(const char* why) { return EntryType{EntryKind::kRefused, why, 0}; }

}  // namespace

EntryType TypeOf(const zipseg::CentralEntry& entry, std::string_view name) {
  // Both tests are needed: a Unix entry whose upper half is zero records no mode, so it falls back
  // to the DOS bits.
  const bool unixMode = (entry.madeBy >> 8) == zipseg::kHostUnix && (entry.externalAttributes >> 16) != 0;
  if (!unixMode) {
    if (EndsInSeparator(name) || (entry.externalAttributes & kDosDirectory) != 0)
      return EntryType{EntryKind::kDirectory, nullptr, 0755};
    return EntryType{EntryKind::kFile, nullptr,
                     static_cast<mode_t>((entry.externalAttributes & kDosReadOnly) != 0 ? 0444 : 0644)};
  }
  // For example, attributes 0x81A40000 give 0x81A4, octal 0100644: a regular file with 0644.
  const auto mode = static_cast<mode_t>(entry.externalAttributes >> 16);
  // Masking with 0777 drops the set-user-ID, set-group-ID and sticky bits.
  const mode_t permissions = (mode & 0777) != 0 ? (mode & 0777) : 0644;
  switch (mode & S_IFMT) {
    // Permissions recorded without a type count as a regular file.
    case 0:
    case S_IFREG:
      if (EndsInSeparator(name)) return EntryType{EntryKind::kDirectory, nullptr, 0755};
      return EntryType{EntryKind::kFile, nullptr, permissions};
    case S_IFDIR: return EntryType{EntryKind::kDirectory, nullptr, 0755};
    case S_IFLNK: return Refused("it is a symbolic link");
    case S_IFCHR:
    case S_IFBLK: return Refused("it is a device");
    case S_IFIFO: return Refused("it is a FIFO");
    case S_IFSOCK: return Refused("it is a socket");
    default: return Refused("it is of an unknown kind");
  }
}

}  // namespace qel::pkunzip
