// The table of open files behind the file numbers on Windows, and what the
// Windows file services share inside the platform layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_files/file_mode.h"

namespace qel {

// Reads go through one read-ahead buffer per file, so that line reads do not
// each become a call into the system; writes go straight to the file, which
// the system caches.
inline constexpr std::size_t kFileBufferBytes = 64 * 1024;

struct FileSlot {
  FileSlot() = default;
  // A replacement that was not committed leaves no temporary file behind.
  ~FileSlot();
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;

  FileMode mode = FileMode::kInput;
  bool canRead = false;
  bool canWrite = false;
  bool nullDevice = false;
  std::int64_t position = 0;
  std::string hostPath;  // UTF-8, for the detail of an error
  std::wstring widePath;

  void* handle = nullptr;  // the file's HANDLE; nullptr for NUL
  // A replacement: written under temporaryPath beside widePath and moved
  // into its place when committed.
  bool replacement = false;
  std::wstring temporaryPath;
  bool marked = false;  // the temporary carries its mark (win32/temporaries.h)

  std::vector<std::uint8_t> buffer;
  std::int64_t bufferStart = 0;
  std::size_t bufferFilled = 0;
};

// The named mutex that holds the product directory (product_lock.h),
// closed with the machine.
struct ProductLockHandle {
  ProductLockHandle() = default;
  ~ProductLockHandle();
  ProductLockHandle(const ProductLockHandle&) = delete;
  ProductLockHandle& operator=(const ProductLockHandle&) = delete;
  void* handle = nullptr;
};

inline constexpr int kMaxFileNumber = 255;

struct OpenFileTable {
  std::array<std::unique_ptr<FileSlot>, kMaxFileNumber + 1> slots;  // slot 0 unused
  // Replacements committed without being made durable, which
  // MakeWrittenFilesDurable flushes one by one: Windows flushes a whole
  // volume only for an administrator.
  std::vector<std::wstring> committedNotDurable;
  // The directories (full paths in upper case) whose leftover temporaries
  // this run has removed already.
  std::set<std::wstring> tidiedDirectories;
  // One upgrade at a time (product_lock.h): the run's named mutex, which
  // the system closes with the process.
  bool productDirectoryHeld = false;
  ProductLockHandle productLock;
};

// Windows matches names without regard to case by itself: there is nothing
// to learn about directories.
struct DirectoryWatches {};
// Nor to remember of the host paths of directories: the system finds them.
struct KnownDirectories {};

// The slot of an open file number; 52 for a number outside 1..255 or not open.
FileSlot& OpenSlot(int number);

// Before another program runs: nothing read ahead is trusted afterwards.
void FlushAllFiles();

}  // namespace qel
