// What Windows keeps of an open file, and what the file services keep for
// the run beside the file table.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "platform/dos_files/file_table.h"

namespace qel {

struct HostFile {
  void* handle = nullptr;  // the file's HANDLE
  // Where the handle's own file pointer stands, when this run knows it
  // (-1: not known), so that a read or write that starts there need not
  // set it; a handle opens with it at the start.
  std::int64_t pointer = 0;
  std::wstring widePath;
  // A replacement: written under temporaryPath beside widePath and moved
  // into its place when committed.
  std::wstring temporaryPath;
  bool nameWasFree = false;  // nothing stood at widePath when the replacement was opened
  bool marked = false;  // the temporary carries its mark (win32/temporaries.h)
};

// The named mutex that holds the product directory (product_lock.h),
// closed with the run.
struct ProductLockHandle {
  ProductLockHandle() = default;
  ~ProductLockHandle();
  ProductLockHandle(const ProductLockHandle&) = delete;
  ProductLockHandle& operator=(const ProductLockHandle&) = delete;
  void* handle = nullptr;
};

struct HostFileState {
  // Replacements committed without being made durable, which
  // MakeWrittenFilesDurable flushes one by one: Windows flushes a whole
  // volume only for an administrator.
  std::vector<std::wstring> committedNotDurable;
  // The directories (full paths in upper case) whose leftover temporaries
  // this run has removed already.
  std::set<std::wstring> tidiedDirectories;
  // Whether the volume of each directory (a full path) that took a
  // temporary keeps named streams, as first asked.
  std::map<std::wstring, bool> namedStreamsOfDirectories;
  // One upgrade at a time (product_lock.h): the run's named mutex, which
  // the system closes with the process.
  bool productDirectoryHeld = false;
  ProductLockHandle productLock;
};

inline HostFileState& CurrentHostFileState() { return RunState<HostFileState>::Current(); }

}  // namespace qel
