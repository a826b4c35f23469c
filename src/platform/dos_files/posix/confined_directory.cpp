#include "platform/dos_files/posix/confined_directory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <cstdint>
#include <vector>

#include "platform/dos_files/posix/directory_watch.h"
#include "platform/dos_files/posix/host_errors.h"
#include "platform/errors/run_time_error.h"

namespace qel {
namespace {

// As the kernel bounds the links of one path.
constexpr int kMostLinks = 40;

constexpr int kLevelFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The link that a walk may not follow, for the message.
thread_local std::string refusedLink;

// openat2 where the kernel has it: the whole directory part at once, no link
// and no step out of the starting directory allowed. -1 with errno set;
// ENOSYS where the kernel lacks the call.
int OpenBeneath(int start, const std::string& path) {
#ifdef SYS_openat2
  static bool missing = false;
  if (!missing) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kLevelFlags & ~O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, start, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    missing = true;
  }
#endif
  errno = ENOSYS;
  return -1;
}

std::vector<std::string> Levels(std::string_view path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) levels.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

// Opens path below `current` level by level (walked: the host path of
// `current`, for the message); a link on the way is followed where it
// belongs to this user, its target walked the same way. 0 or the errno.
int Walk(posix::UniqueFd& current, std::string_view path, std::string walked, int& linksLeft, bool& followed) {
  if (path.starts_with('/')) {
    current = posix::UniqueFd(open("/", kLevelFlags));
    walked = "/";
  }
  if (!current.valid()) return errno;
  for (const std::string& level : Levels(path)) {
    const std::string here = walked.empty() ? level : walked.ends_with('/') ? walked + level : walked + "/" + level;
    posix::UniqueFd next(openat(current.get(), level.c_str(), kLevelFlags));
    if (next.valid()) {
      current = std::move(next);
      walked = here;
      continue;
    }
    if (errno != ENOTDIR && errno != ELOOP) return errno;
    // A symbolic link, or something that is no directory. The link is
    // judged and read through a descriptor of its own, so that the target
    // read is the target of the link whose owner was judged.
    posix::UniqueFd link(openat(current.get(), level.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!link.valid() || fstat(link.get(), &info) != 0) return errno;
    if (!S_ISLNK(info.st_mode)) return ENOTDIR;
    if (info.st_uid != EffectiveUser()) {
      refusedLink = here;
      return ELOOP;
    }
    if (--linksLeft < 0) return ELOOP;
    followed = true;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(link.get(), "", target.data(), target.size());
    if (length < 0) return errno;
    target.resize(static_cast<std::size_t>(length));
    if (const int error = Walk(current, target, walked, linksLeft, followed); error != 0) return error;
    walked = here;
  }
  return 0;
}

// The directory part of hostPath, and its last part in `entry` (a trailing
// slash kept, so that the entry can only be a directory).
std::string DirectoryPartOf(const std::string& hostPath, std::string& entry) {
  std::size_t end = hostPath.size();
  while (end > 1 && hostPath[end - 1] == '/') --end;
  const std::size_t slash = hostPath.rfind('/', end - 1);
  if (slash == std::string::npos || end == 0) {
    entry = hostPath;
    return ".";
  }
  entry = hostPath.substr(slash + 1);
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// Error 75 at site: hostPath leads through link, a symbolic link of another user.
[[noreturn]] void RaiseForeignLink(const std::string& hostPath, const std::string& link, ErrorSite site) {
  RaiseError(kPathFileAccess, site,
             "cannot write " + hostPath + ": its path leads through the symbolic link " + link +
                 ", which belongs to another user; remove the link, or run the upgrade as the user who owns it");
}

}  // namespace

uid_t EffectiveUser() {
  static const uid_t user = geteuid();
  return user;
}

int TryOpenConfinedParent(const std::string& hostPath, ConfinedDirectory& opened) {
  std::string entry;
  const std::string directory = DirectoryPartOf(hostPath, entry);
  opened.entry = entry.empty() ? "." : entry;
  opened.hostPath = hostPath;
  // The files of one directory come one after another: its descriptor is
  // taken again while nothing that the way to it depends on may have
  // changed. Whatever changed since, the descriptor is of the directory
  // that was judged: a write through it never leaves it.
  HeldDirectory& last = RunState<HeldDirectory>::Current();
  const std::uint64_t generation = DirectoryWatchGeneration();
  if (last.held && last.generation == generation && last.path == directory) {
    opened.held = last.held;
    opened.throughLink = last.throughLink;
    return 0;
  }
  // Every path the program writes lies below the product directory, as a
  // rule without a link on the way: one call opens it.
  refusedLink.clear();
  posix::UniqueFd fd(directory == "." ? open(".", kLevelFlags) : OpenBeneath(AT_FDCWD, directory));
  if (!fd.valid() && (errno == ELOOP || errno == EXDEV || errno == ENOSYS || errno == EAGAIN)) {
    // A link on the way, a way out (an absolute path, ".."), or an old
    // kernel: level by level, with the owner of each link judged.
    fd = posix::UniqueFd(open(".", kLevelFlags));
    int linksLeft = kMostLinks;
    const std::string start = directory.starts_with('/') ? "/" : "";
    if (const int error = Walk(fd, directory, start, linksLeft, opened.throughLink); error != 0) {
      fd.Reset();
      errno = error;
    }
  }
  if (!fd.valid()) return errno;
  opened.held = std::make_shared<const posix::UniqueFd>(std::move(fd));
  last = HeldDirectory{directory, generation, opened.held, opened.throughLink};
  return 0;
}

ConfinedDirectory OpenConfinedParent(const std::string& hostPath, std::string_view what, ErrorSite site) {
  ConfinedDirectory opened;
  const int error = TryOpenConfinedParent(hostPath, opened);
  if (error == ELOOP && !refusedLink.empty()) RaiseForeignLink(hostPath, refusedLink, site);
  if (error != 0) RaiseHostError(error, hostPath, what, site);
  return opened;
}

bool IsForeignLink(const ConfinedDirectory& directory) {
  struct stat info {};
  return fstatat(directory.fd(), directory.entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode) && info.st_uid != EffectiveUser();
}

}  // namespace qel
