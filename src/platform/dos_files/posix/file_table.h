// The table of open files behind the file numbers, and what the file services
// share inside the platform layer.
#pragma once

#include <array>
#include <set>
#include <utility>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files/file_mode.h"
#include "core/posix/atomic_file.h"
#include "core/posix/unique_fd.h"

namespace qel {

// Reads and writes go to the host through one buffer per file, as C stdio
// does, so that the program's many small reads and writes (667 and 32,000
// bytes) do not each become a system call. The buffer holds either bytes
// read ahead or bytes waiting to be written, never both.
inline constexpr std::size_t kFileBufferBytes = 128 * 1024;

struct FileSlot {
  FileSlot() = default;
  // A slot that goes without CloseFile (at the end of a run, after a
  // failure, with its machine) still gives the host what was written to it,
  // as far as the host takes it; a replacement that was not committed leaves
  // no temporary file behind.
  ~FileSlot();
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;

  FileMode mode = FileMode::kInput;
  bool canRead = false;
  bool canWrite = false;
  bool nullDevice = false;
  std::int64_t position = 0;  // where the next read or write happens
  std::string hostPath;       // for the detail of an error

  // An ordinary open file, or a replacement: written under a temporary name
  // and put in place of the entry that dosName names when committed (matched
  // again then, in case one appeared meanwhile).
  posix::UniqueFd file;
  std::optional<posix::AtomicFile> replacement;
  std::string dosName;

  // Whether the open file is a regular one, found out once: what an open
  // descriptor refers to never changes.
  std::optional<bool> regularFile;

  std::vector<std::uint8_t> buffer;  // kFileBufferBytes once first used
  std::int64_t bufferStart = 0;      // file offset of buffer[0]
  std::size_t bufferFilled = 0;      // bytes read ahead, valid from buffer[0]
  std::size_t bufferPending = 0;     // bytes waiting to be written, from buffer[0]

  int descriptor() const { return replacement ? replacement->fd() : file.get(); }
};

inline constexpr int kMaxFileNumber = 255;

struct OpenFileTable {
  std::array<std::unique_ptr<FileSlot>, kMaxFileNumber + 1> slots;  // slot 0 unused
  // Directories (device, inode) already cleared of the temporaries that
  // killed runs left: once a run is enough.
  std::set<std::pair<dev_t, ino_t>> tidiedDirectories;
  // The host directory (as DirectoryPart gives it) of the last replacement,
  // so that the files of one directory look it up once.
  std::string lastTidiedDirectory;
  // The lock on the product directory (product_lock.h), once the run has
  // taken it; productDirectoryHeld also where the file system has no locks.
  posix::UniqueFd productLock;
  bool productDirectoryHeld = false;
};

// The slot of an open file number; 52 for a number outside 1..255 or not open.
FileSlot& OpenSlot(int number);

// Writes the slot's waiting bytes (61 when the host stores fewer) and forgets
// what was read ahead.
void FlushSlot(FileSlot& slot);

// Before another program runs: everything written so far reaches the host, and
// nothing read ahead is trusted afterwards.
void FlushAllFiles();

}  // namespace qel
