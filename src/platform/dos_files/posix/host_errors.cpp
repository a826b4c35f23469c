/*
 * Turns a failed host call's errno into a DOS BASIC run-time error whose text ends with advice to
 * the user. One constant table drives both the error number and the advice, each found by a linear
 * search with a fallback for codes it does not list. RaiseHostError ties these together: it looks
 * at the file system only when the number depends on the parent directory, then composes the
 * message and raises. Nothing here keeps state between calls.
 */
#include "platform/dos_files/posix/host_errors.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

constexpr const char* kCheckName = "check that the product directory holds it and start the upgrade there";
constexpr const char* kCheckRights =
    "make the product directory and its files writable for this user, or start the upgrade as their owner";
constexpr const char* kFreeSpace = "free some space on the disk of the product directory and start the upgrade again";
constexpr const char* kCloseOthers = "close other programs and start the upgrade again";

// The size must match the number of rows: a spare element would be zeroed, so code 0 would match
// it and yield null advice. Only ENOENT has two different numbers; if another row gets them, the
// ENOENT test in RaiseHostError must change too.
constexpr std::array<HostErrorMapping, 20> kHostErrors = {{
    {ENOENT, kFileNotFound, kPathNotFound, kCheckName},
    {ENOTDIR, kPathNotFound, kPathNotFound, "a file stands where a directory is needed; rename or remove it"},
    {ENAMETOOLONG, kPathNotFound, kPathNotFound, "move the product directory to a shorter path"},
    {ELOOP, kPathNotFound, kPathNotFound, "a symbolic link leads round in a circle; remove or mend it"},
    {EACCES, kPathFileAccess, kPathFileAccess, kCheckRights},
    {EPERM, kPathFileAccess, kPathFileAccess, kCheckRights},
    {EROFS, kPathFileAccess, kPathFileAccess,
     "mount the product's disk writable, or copy the product to a disk that can be written"},
    {EISDIR, kPathFileAccess, kPathFileAccess, "a directory has the name of a file; rename or remove it"},
    {EEXIST, kPathFileAccess, kPathFileAccess, "another entry has the name; rename or remove it"},
    {ENOTEMPTY, kPathFileAccess, kPathFileAccess, "empty the directory or remove it"},
    {ETXTBSY, kPathFileAccess, kPathFileAccess, "the file is a program that is running; end it and start the upgrade again"},
    {EBUSY, kPathFileAccess, kPathFileAccess, "the file is in use; close other programs and start the upgrade again"},
    {EMFILE, kPathFileAccess, kPathFileAccess, kCloseOthers},
    {ENFILE, kPathFileAccess, kPathFileAccess, kCloseOthers},
    {EIO, kPathFileAccess, kPathFileAccess, "the disk reported a fault; check it before the upgrade is tried again"},
    {ENOSPC, kDiskFull, kDiskFull, kFreeSpace},
    {EDQUOT, kDiskFull, kDiskFull, "this user's disk quota is used up; free some space and start the upgrade again"},
    {EFBIG, kDiskFull, kDiskFull, "the file grew past what this user or file system allows; raise the limit (ulimit -f)"},
    {EBADF, kBadFileNumber, kBadFileNumber, "the file was not open; start the upgrade again"},
    {EINVAL, kIllegalFunctionCall, kIllegalFunctionCall,
     "the file system does not allow this; copy the product to another disk and start the upgrade there"},
}};

constexpr const char* kAnyOtherError = "start the upgrade again, and if it fails once more, copy the product to another disk";

// The directory part of a host path, without trailing separators.
std::string ParentOf(const std::string& hostPath) {
  // Trailing separators go first, so that "a/b/" gives "a" and not "a/b"; the size test keeps a
  // lone "/" whole.
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/c" the part before the slash is empty, so the root is named outright.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const HostErrorMapping> HostErrorTable() { return kHostErrors; }

int ErrorNumberForHostError(int hostError, bool parentExists) {
  for (const HostErrorMapping& mapping : kHostErrors) {
    if (mapping.hostError == hostError) {
      return parentExists ? mapping.number : mapping.numberWhenParentMissing;
    }
  }
  return kPathFileAccess;
}

const char* AdviceForHostError(int hostError) {
  for (const HostErrorMapping& mapping : kHostErrors) {
    if (mapping.hostError == hostError) return mapping.advice;
  }
  return kAnyOtherError;
}

bool ParentDirectoryExists(const std::string& hostPath) {
  struct stat info {};
  // stat follows links, so a link to a directory counts as one. Any failure of stat, a refused
  // search permission included, reads as a missing parent.
  return stat(ParentOf(hostPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RaiseHostError(int hostError, const std::string& hostPath, std::string_view what, ErrorSite site) {
  // The short circuit spares every other error the stat. hostError is a copy, so a change of errno
  // in that call does no harm.
  const bool parentExists = hostError != ENOENT || ParentDirectoryExists(hostPath);
  // Opening "a/b" with ENOENT while "a" exists raises kFileNotFound with "cannot open a/b: ", the
  // host's own text, "; " and kCheckName; without "a" the number is kPathNotFound.
  RaiseError(ErrorNumberForHostError(hostError, parentExists), site,
             std::string("cannot ") + std::string(what) + " " + hostPath + ": " + std::strerror(hostError) + "; " +
                 AdviceForHostError(hostError));
}

}  // namespace qel
