#include "pkunzip/posix/trusted_path.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qel::pkunzip {
namespace {

// As the kernel's limit on the links of one path.
constexpr int kMostLinks = 40;

// Puts the levels of path on the stack of those still to walk, the first
// one on top ("" and "." are none).
void PushLevels(const std::string& path, std::vector<std::string>& pending) {
  std::size_t end = path.size();
  for (;;) {
    const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start && path.compare(start, end - start, ".") != 0) pending.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) return;
    end = slash;
  }
}

bool Trusted(uid_t owner) { return owner == geteuid() || owner == 0; }

TrustedOpen Failed(int error) {
  TrustedOpen result;
  result.error = error;
  return result;
}

std::string Joined(const std::string& walked, const std::string& level) {
  if (walked.empty()) return level;
  return walked.back() == '/' ? walked + level : walked + "/" + level;
}

// What the link says, read from the link itself.
bool ReadLink(int link, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlinkat(link, "", buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Opens the last level for use, from the level above it and never through a
// link; what is opened must be what was looked at.
TrustedOpen OpenLast(int parent, const std::string& name, const struct stat& seen, Wanted wanted) {
  if (wanted == Wanted::kFile && !S_ISREG(seen.st_mode)) return Failed(EINVAL);
  if (wanted == Wanted::kDirectory && !S_ISDIR(seen.st_mode)) return Failed(ENOTDIR);
  const int flags = wanted == Wanted::kDirectory ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
  TrustedOpen result;
  result.fd = posix::UniqueFd(openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!result.fd.valid()) return Failed(errno);
  if (fstat(result.fd.get(), &result.info) != 0) return Failed(errno);
  if (result.info.st_dev != seen.st_dev || result.info.st_ino != seen.st_ino) return Failed(EAGAIN);
  // A file's reads must wait for the disk as usual.
  if (wanted == Wanted::kFile) fcntl(result.fd.get(), F_SETFL, 0);
  return result;
}

}  // namespace

TrustedOpen OpenThroughTrustedLinks(const std::string& path, Wanted wanted) {
  if (path.empty()) return Failed(ENOENT);
  const bool absolute = path.front() == '/';
  posix::UniqueFd current(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return Failed(errno);
  std::vector<std::string> pending;  // the next level last
  PushLevels(path, pending);
  std::string walked = absolute ? "/" : "";
  int links = 0;
  int retries = 0;
  while (!pending.empty()) {
    const std::string level = std::move(pending.back());
    pending.pop_back();
    posix::UniqueFd next(openat(current.get(), level.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!next.valid()) return Failed(errno);
    if (fstat(next.get(), &info) != 0) return Failed(errno);
    if (S_ISLNK(info.st_mode)) {
      if (!Trusted(info.st_uid)) {
        TrustedOpen refused;
        refused.refusal = "its path leads through the symbolic link \"" + Joined(walked, level) + "\" of user " +
                          std::to_string(info.st_uid) +
                          ", and links are followed only where they belong to the user pkunzip runs as or to the "
                          "superuser";
        return refused;
      }
      std::string target;
      if (++links > kMostLinks || !ReadLink(next.get(), target)) return Failed(links > kMostLinks ? ELOOP : errno);
      if (target.empty()) return Failed(ENOENT);
      PushLevels(target, pending);
      if (target.front() == '/') {
        current = posix::UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!current.valid()) return Failed(errno);
        walked = "/";
      }
      continue;
    }
    if (pending.empty()) {
      TrustedOpen opened = OpenLast(current.get(), level, info, wanted);
      // Swapped for something else since it was looked at: look again.
      if ((opened.error == ELOOP || opened.error == EAGAIN) && ++retries < kMostLinks) {
        pending.push_back(level);
        continue;
      }
      return opened;
    }
    if (!S_ISDIR(info.st_mode)) return Failed(ENOTDIR);
    current = std::move(next);
    walked = Joined(walked, level);
  }
  // The path ends at a level already open ("/", ".", "..", a link to one of them).
  struct stat info {};
  if (fstat(current.get(), &info) != 0) return Failed(errno);
  return OpenLast(current.get(), ".", info, wanted);
}

}  // namespace qel::pkunzip
