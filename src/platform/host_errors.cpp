/*
 * Turns the errno of a failed host call into a run-time error number and raises it with the path
 * and the host's own wording. RaiseHostError settles whether the parent directory exists, then the
 * first matching table row gives the number. Callers pass errno as a value because the stat made
 * here may overwrite it.
 */
#include "platform/host_errors.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/run_time_error.h"

namespace qel {
namespace {

// Only ENOENT's two numbers differ: the second is for a missing parent directory.
constexpr std::array<HostErrorMapping, 20> kHostErrors = {{
    {ENOENT, kFileNotFound, kPathNotFound},
    {ENOTDIR, kPathNotFound, kPathNotFound},
    {ENAMETOOLONG, kPathNotFound, kPathNotFound},
    {ELOOP, kPathNotFound, kPathNotFound},
    {EACCES, kPathFileAccess, kPathFileAccess},
    {EPERM, kPathFileAccess, kPathFileAccess},
    {EROFS, kPathFileAccess, kPathFileAccess},
    {EISDIR, kPathFileAccess, kPathFileAccess},
    {EEXIST, kPathFileAccess, kPathFileAccess},
    {ENOTEMPTY, kPathFileAccess, kPathFileAccess},
    {ETXTBSY, kPathFileAccess, kPathFileAccess},
    {EBUSY, kPathFileAccess, kPathFileAccess},
    {EMFILE, kPathFileAccess, kPathFileAccess},
    {ENFILE, kPathFileAccess, kPathFileAccess},
    {EIO, kPathFileAccess, kPathFileAccess},
    {ENOSPC, kDiskFull, kDiskFull},
    {EDQUOT, kDiskFull, kDiskFull},
    {EFBIG, kDiskFull, kDiskFull},
    {EBADF, kBadFileNumber, kBadFileNumber},
    {EINVAL, kIllegalFunctionCall, kIllegalFunctionCall},
}};

// The directory part of a host path, without trailing separators.
std::string ParentOf(const std::string& hostPath) {
  // "a/b/" is trimmed to "a/b" and gives "a"; "/x" gives "/", "x" gives "."; "/" stays itself.
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::span<const HostErrorMapping> HostErrorTable() { return kHostErrors; }

int ErrorNumberForHostError(int hostError, bool parentExists) {
  for (const HostErrorMapping& mapping : kHostErrors) {
    if (mapping.hostError == hostError) {
      return parentExists ? mapping.number : mapping.numberWhenParentMissing;
    }
  }
  // An errno without a row still gets a number.
  return kPathFileAccess;
}

// Any stat failure, a refused search included, counts as missing.
bool ParentDirectoryExists(const std::string& hostPath) {
  struct stat info {};
  return stat(ParentOf(hostPath).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RaiseHostError(int hostError, const std::string& hostPath, std::string_view what, ErrorSite site) {
  // Only ENOENT needs the extra stat; other errors take the first number.
  const bool parentExists = hostError != ENOENT || ParentDirectoryExists(hostPath);
  RaiseError(ErrorNumberForHostError(hostError, parentExists), site,
             std::string("cannot ") + std::string(what) + " " + hostPath + ": " + std::strerror(hostError));
}

}  // namespace qel
