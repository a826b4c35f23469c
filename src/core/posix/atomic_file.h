// A file written whole or not at all: written under a temporary name beside
// its target and renamed onto the target only once complete, so that a
// failure or a kill leaves the old file (or none) and never a part of the
// new one.
//
// The temporary's name is <prefix><process id>-<number><suffix>: unique in
// this process, and telling which process made it. A named temporary is
// locked and marked as one (temporary_mark.h) for as long as it has that
// name, so that the leftovers of a run that was killed can be told later from
// live temporaries and from a user's files of such a name.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/posix/unique_fd.h"

namespace qel::posix {

// The texts must outlive the files named with them (constants, as a rule).
struct TemporaryNaming {
  std::string_view prefix;  // e.g. ".qel-replace-"
  std::string_view suffix;  // e.g. ".tmp"
};

struct CommitOptions {
  bool sync = false;     // the data reach the disk (fsync) before the rename
  bool replace = true;   // false: an existing target is kept and the commit fails with EEXIST
};

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { Abandon(); }
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary for targetPath (relative to directoryFd, which may
  // be AT_FDCWD; the temporary goes into the target's directory) with the
  // permissions `mode`, less the umask. 0, or the errno of the failure.
  int Open(int directoryFd, std::string_view targetPath, const TemporaryNaming& naming, mode_t mode);

  // The same for a target that is not there yet, with a temporary that has no
  // name (O_TMPFILE) where the file system allows it: the commit then gives
  // it its name with one link instead of a create, a rename and the
  // directory entry of a temporary, about a third of the cost of writing a
  // small new file; and a run that is killed leaves nothing behind. Where
  // the file system or the process cannot do that, a named temporary as Open
  // makes. temporaryPath() is empty for an unnamed one.
  int OpenForNewTarget(int directoryFd, std::string_view targetPath, const TemporaryNaming& naming,
                       mode_t mode);

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  const std::string& temporaryPath() const { return temporaryPath_; }

  // Closes the temporary and renames it onto targetPath (in the same
  // directory as the one given to Open; it may differ from it, e.g. in
  // case). A symbolic link at targetPath is replaced, never followed. A
  // directory there is EISDIR and a device, FIFO or socket EEXIST: neither
  // is ever replaced. 0, or the errno of the failure; on failure the
  // temporary is removed.
  int Commit(std::string_view targetPath, const CommitOptions& options = {});

  // Removes the temporary; nothing when there is none (or it was committed).
  void Abandon() noexcept;

 private:
  // Links the unnamed temporary at path; 0 or the errno.
  int LinkUnnamed(const std::string& path) const;

  int directoryFd_ = AT_FDCWD;
  UniqueFd fd_;
  std::string temporaryPath_;
  TemporaryNaming naming_;  // for an unnamed temporary that must take a name after all
  bool unnamed_ = false;
  bool marked_ = false;  // locked and marked as a temporary (temporary_mark.h)
};

// Removes from the directory (relative to directoryFd; "" or "." for
// directoryFd itself) the temporaries of this naming that runs which are gone
// left behind: entries named <prefix><pid>-<n><suffix> that are leftovers by
// their own mark (temporary_mark.h): marked under that name, held by no lock,
// regular files with one link. A live temporary (of this process, a parallel
// run, a run in another PID namespace) is left alone, and so is every file
// without the mark, whatever its name. A directory reached through a
// symbolic link is not looked into. Returns how many were removed.
int RemoveStaleTemporaries(int directoryFd, std::string_view directory, const TemporaryNaming& naming);

// What stands at path (relative to directoryFd), without following a
// symbolic link.
enum class EntryKind { kNothing, kRegular, kSymbolicLink, kDirectory, kOther };
EntryKind KindOfEntry(int directoryFd, std::string_view path);

// The directory part of a path, with its final '/' ("" when it has none).
std::string DirectoryPart(std::string_view path);

// Makes a rename in the directory that holds path durable (fsync of the
// directory). 0, or the errno of the failure.
int SyncDirectoryOf(int directoryFd, std::string_view path);

}  // namespace qel::posix
