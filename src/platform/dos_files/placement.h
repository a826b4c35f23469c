// What stands where the upgrade is about to write, and the room the product
// directory's file system has: the looks an upgrade takes before it changes
// anything, so that what would stop it halfway is found while nothing of the
// product has been touched. Every call here only looks and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// Why the regular file at a name could not be replaced by a new one (the
// replacement takes its name through a temporary beside it). A link at the
// name is replaced itself, whatever it leads to, and is never refused.
enum class ReplaceRefusal {
  kNone,
  kReadOnly,     // no write bits, or the read-only attribute
  kImmutable,    // the immutable or append-only flag (Linux)
  kNotWritable,  // this user may not write it (owner, mode, access list)
  kInUse,        // another program holds it open without sharing (Windows)
};

// What a DOS name stands for, with a symbolic link taken as what it leads to
// (as the file services follow a linked folder on the way to a file), and
// for a regular file whether it could be replaced: one look at the host.
enum class EntryKind {
  kNothing,    // no entry of any case
  kFile,       // a regular file
  kDirectory,  // a directory
  kOther,      // a pipe, socket or device, or a link that leads nowhere
};

struct NameLook {
  EntryKind kind = EntryKind::kNothing;
  bool link = false;  // the entry itself is a symbolic link (a reparse point on Windows)
  std::int64_t bytes = 0;  // the length of a regular file, as it stands (a link's own is 0)
  ReplaceRefusal refusal = ReplaceRefusal::kNone;  // for a regular file (no link) at the name
};
NameLook LookAtName(std::string_view dosName);

ReplaceRefusal WhyNotReplaceable(std::string_view dosName);  // LookAtName(dosName).refusal

// Whether this user may make new entries in the existing directory dosName
// (empty for the current one): files, their temporaries and folders.
bool CanMakeEntriesIn(std::string_view dosDirectory);

struct DiskRoom {
  std::int64_t freeBytes = 0;   // what this user may still write (not the superuser's reserve)
  std::int64_t blockBytes = 0;  // the unit in which files take room
};
// The room of the file system holding the directory dosName (empty for the
// current one); none where the host cannot tell.
std::optional<DiskRoom> RoomOnDisk(std::string_view dosDirectory);

}  // namespace qel
