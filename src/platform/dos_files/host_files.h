// What the file services ask of the host (implemented in posix/ and
// win32/): opening, reading and writing at an offset, lengths, replacing
// through a temporary, deleting and making directories. The DOS rules around
// them (file numbers, modes, buffers, patterns, what a name may be) are the
// shared files'; each call here raises its failures as run-time errors at the
// places error_sites.h numbers, the same place on either host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files/host_names.h"
#include "platform/dos_files/file_table.h"

namespace qel {

// Opens slot.hostPath (not the null device) as slot.mode asks and sets
// slot.host, canRead, canWrite and, for an append, the position at the end.
// Input and read-only binary: the file must exist and be no directory.
void HostOpenForReading(FileSlot& slot);
// Output and append: created if missing, with the mode its DOS name gives
// (slot.dosName); an existing read-only file is refused before it is emptied.
void HostOpenForWriting(FileSlot& slot, bool emptied);
// Binary: read-write, else write-only, else read-only, as far as the host and
// the read-only attribute allow; created if missing.
void HostOpenForBinary(FileSlot& slot);

// Makes the temporary of a replacement of host.path (no directory name, not
// the null device) and sets slot.host.
void HostOpenReplacement(FileSlot& slot, const HostName& host);
// Puts the written temporary in place of what slot.dosName names now; its
// buffer is flushed already. durable: its bytes, then its name, reach the
// disk before the call returns.
void HostCommitReplacement(FileSlot& slot, bool durable);

// Reads up to count bytes at offset; fewer only at the end of the file.
std::size_t HostReadAt(FileSlot& slot, std::uint8_t* into, std::size_t count, std::int64_t offset);
// Writes them all at offset; a disk that takes fewer is error 61.
void HostWriteAt(FileSlot& slot, const std::uint8_t* bytes, std::size_t count, std::int64_t offset);
std::int64_t HostLength(FileSlot& slot);
// Copies count bytes between the two files' positions in the host's own way,
// both buffers flushed; returns the bytes copied (0 where the host cannot).
std::int64_t HostCopyBetween(FileSlot& source, FileSlot& target, std::int64_t count);

// Whether anything stands at the host path (a link counts as what it leads
// to); whether it is a directory; whether it stands there at all, a link as
// itself. Never fail.
bool HostNameExists(const std::string& hostPath);
bool HostIsDirectory(const std::string& hostPath);
bool HostEntryExists(const std::string& hostPath);

// The names of the entries of the directory (empty for the current one, else
// ending in a separator), in no order; a directory that cannot be read is error
// at kListDirectory.
std::vector<std::string> HostDirectoryEntries(const std::string& hostDirectory);
// Whether the file may not be deleted as read-only (the DOS attribute, or a
// file this user may not write).
bool HostIsReadOnlyToDelete(const std::string& hostPath);
void HostDeleteFile(const std::string& hostPath);
void HostMakeDirectory(const std::string& hostPath);

}  // namespace qel
