// One upgrade at a time in a product directory, on Windows: a named mutex of
// the session, named after the current directory's full path in upper case
// (Windows names match without regard to case). The system drops it with the
// process, however the run ends, and it leaves no file behind.
#include "platform/dos_files/product_lock.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/dos_files/win32/host_file.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// The mutex's name; a backslash may not stand in it after the namespace.
std::wstring LockName() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring directory(length, L'\0');
  directory.resize(GetCurrentDirectoryW(length, directory.data()));
  CharUpperBuffW(directory.data(), static_cast<DWORD>(directory.size()));
  std::replace(directory.begin(), directory.end(), L'\\', L'/');
  return L"Local\\QEL62plus upgrade in " + directory;
}

}  // namespace

ProductLockHandle::~ProductLockHandle() {
  if (handle != nullptr) CloseHandle(handle);
}

void HoldProductDirectory() {
  HostFileState& files = CurrentHostFileState();
  if (files.productDirectoryHeld) return;
  HANDLE lock = CreateMutexW(nullptr, FALSE, LockName().c_str());
  if (lock != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(lock);
    RaiseError(kPathFileAccess, ErrorSite::kAnotherUpgradeRunning, "another upgrade is running in this directory");
  }
  // A name the system refuses (a path too long for it) leaves the run
  // without a lock, as every run was before there was one.
  files.productLock.handle = lock;
  files.productDirectoryHeld = true;
}

}  // namespace qel
