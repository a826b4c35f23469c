/*
 * Serves host paths with plain POSIX calls, telling failure by an empty optional or false, while
 * removal tells nothing. A scratch directory's name is joined by the same helper callers use, and
 * its removal hands every entry of a tree walk to one callback. The path tests differ in whether
 * they look through a symbolic link or at the link itself.
 */
#include "platform/run/scratch_space.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/posix/unique_fd.h"
#include "core/posix/write_all.h"

namespace qel {
namespace {

// Returning 0 whatever remove did keeps nftw walking, so one entry that cannot be deleted does not
// save the rest.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

}  // namespace

std::optional<std::string> MakeScratchDirectory(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, so pattern then holds
  // the real name.
  std::string pattern = JoinedHostPath(base != nullptr && *base != '\0' ? base : "/tmp", prefix + "XXXXXX");
  // mkdtemp makes it mode 0700, under a name nobody had.
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern;
}

void RemoveScratchDirectory(const std::string& path) {
  // Depth first, not crossing into other file systems, links not followed.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::optional<std::string> CurrentHostDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE, a buffer too small, is worth another try: 4096 grows to 8192, then 16384.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

bool ChangeHostDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

bool CopyHostFile(const std::string& from, const std::string& to) {
  const posix::UniqueFd source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return false;
  // O_EXCL makes an existing target a failure, so nothing is ever overwritten.
  posix::UniqueFd target(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!target.valid()) return false;
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t got = read(source.get(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (posix::WriteAll(target.get(), std::string_view(block.data(), static_cast<std::size_t>(got))) != 0) return false;
  }
  // Closing counts towards success because some file systems report a failed write only then.
  return target.Close() == 0;
}

std::string JoinedHostPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool IsHostRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool HostPathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool SameHostFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // Inode numbers are unique only within one device, so both must match; stat follows links, so a
  // link and its target are the same file.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace qel
