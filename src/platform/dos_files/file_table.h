// The table of open files behind the file numbers, and what the file
// services share inside the platform: the rules of DOS file numbers and of
// buffered reading and writing are written once (file_numbers.cpp,
// file_io.cpp) over the host's calls (host_files.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "platform/dos_files/file_mode.h"

namespace qel {

// What the host keeps of an open file (posix/host_file.h, win32/host_file.h),
// and how it lets it go: the file closed, and the temporary of a replacement
// that was not committed removed.
struct HostFile;
struct HostFileCloser {
  void operator()(HostFile* file) const noexcept;
};
using HostFileHandle = std::unique_ptr<HostFile, HostFileCloser>;

// Reads and writes go to the host through one buffer per file, as C stdio
// does, so that the program's many small reads and writes (667 and 32,000
// bytes) do not each become a call into the host. The buffer holds either
// bytes read ahead or bytes waiting to be written, never both.
inline constexpr std::size_t kFileBufferBytes = 128 * 1024;

struct FileSlot {
  FileSlot() = default;
  // A slot that goes without CloseFile (at the end of a run, after a
  // failure, with its table) still gives the host what was written to it,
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
  // A replacement: written under a temporary name and put in place of the
  // entry that dosName names when committed (matched again then, in case
  // one appeared meanwhile).
  bool replacement = false;
  std::string dosName;
  // Something stood at the name when the replacement was begun (looked at
  // only where file changes are watched).
  bool replacesEntry = false;
  HostFileHandle host;  // none for the null device

  std::vector<std::uint8_t> buffer;  // kFileBufferBytes once first used
  std::int64_t bufferStart = 0;      // file offset of buffer[0]
  std::size_t bufferFilled = 0;      // bytes read ahead, valid from buffer[0]
  std::size_t bufferPending = 0;     // bytes waiting to be written, from buffer[0]
};

inline constexpr int kMaxFileNumber = 255;

struct OpenFileTable {
  std::array<std::unique_ptr<FileSlot>, kMaxFileNumber + 1> slots;  // slot 0 unused
  // Off only where the buffered copy path is measured or tested on a host
  // that could copy by itself.
  bool hostCopyEnabled = true;
  // Every write and copy asked of the host for a file: the figure that
  // shows whether small writes were gathered, the same on either host for
  // the same work.
  std::int64_t hostWrites = 0;
};

inline OpenFileTable& CurrentFileTable() { return RunState<OpenFileTable>::Current(); }

// The slot of an open file number; 52 for a number outside 1..255 or not open.
FileSlot& OpenSlot(int number);

// Writes the slot's waiting bytes (61 when the host stores fewer) and forgets
// what was read ahead.
void FlushSlot(FileSlot& slot);

// Before another program runs: everything written so far reaches the host, and
// nothing read ahead is trusted afterwards.
void FlushAllFiles();

// Copies from the source's position to the target's through one chunk of
// memory, both positions advancing chunk by chunk; returns the bytes copied
// (fewer when the source ends). The target's buffer must be empty.
std::int64_t CopyThroughChunk(FileSlot& source, FileSlot& target, std::int64_t count);

}  // namespace qel
