#include "platform/dos_files/posix/directory_watch_state.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qel {
namespace {

struct Pool {
  pid_t owner = 0;
  std::vector<int> free;
};

// Instances of this process only: after a fork the parent's are the
// parent's, and the child's copies of them are let go (closing a copy is
// cheap while the parent holds the instance).
std::vector<int>& FreeInstances() {
  static Pool pool;
  if (pool.owner != getpid()) {
    for (const int fd : pool.free) close(fd);
    pool = Pool{getpid(), {}};
  }
  return pool.free;
}

void DrainReports(int fd) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
  }
}

}  // namespace

int WatchInstance::Take() {
  if (fd_ >= 0) return fd_;
  std::vector<int>& free = FreeInstances();
  if (!free.empty()) {
    fd_ = free.back();
    free.pop_back();
  } else {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  owner_ = getpid();
  return fd_;
}

WatchInstance::~WatchInstance() {
  if (fd_ < 0) return;
  if (owner_ != getpid()) {
    close(fd_);  // a child's copy of its parent's instance
    return;
  }
  // Removed watches report that they are gone; those reports go too.
  DrainReports(fd_);
  FreeInstances().push_back(fd_);
}

DirectoryWatches::~DirectoryWatches() {
  if (instance.fd() < 0 || instance.owner() != getpid()) return;
  for (const WatchedDirectory& directory : directories) {
    if (directory.watch >= 0) inotify_rm_watch(instance.fd(), directory.watch);
  }
}

bool operator==(const DirectoryStamp& a, const DirectoryStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
         a.changed.tv_nsec == b.changed.tv_nsec && a.size == b.size && a.links == b.links;
}

}  // namespace qel
