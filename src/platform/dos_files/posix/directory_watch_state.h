// What the directory watch has learnt: the directories it watches and the
// hashes of their lower-cased entry names (directory_watch.h says why).
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/run_state.h"

namespace qel {

// What the host tells of a directory that changes whenever an entry comes
// or goes: where the host keeps directory times at all.
struct DirectoryStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  off_t size = 0;
  nlink_t links = 0;
};

bool operator==(const DirectoryStamp& a, const DirectoryStamp& b);

struct WatchedDirectory {
  int watch = -1;  // -1: not watched, only listed (see below)
  dev_t device = 0;
  ino_t inode = 0;
  bool settled = false;  // its entries are read, and nothing changed while they were
  std::unordered_map<std::uint64_t, std::uint32_t> names{};  // key of a lower-cased name: entries with it
  std::size_t count = 0;
  // A listed directory: its entries as read at readAt, with the program's
  // own changes since, trusted while the directory's stamp stays as noted
  // and for trustedFor at most.
  DirectoryStamp stamp{};
  std::chrono::steady_clock::time_point readAt{};
  std::chrono::steady_clock::duration trustedFor{};
};

// An inotify instance for one machine. Closing an instance makes the host
// wait for a grace period (milliseconds), which tests and fuzzing, making
// thousands of machines, would pay each time: an instance that is given
// back, its watches removed and its reports read, waits in a pool of the
// process for the next machine.
class WatchInstance {
 public:
  WatchInstance() = default;
  ~WatchInstance();
  WatchInstance(const WatchInstance&) = delete;
  WatchInstance& operator=(const WatchInstance&) = delete;

  // The instance, taken from the pool or made when first asked for; -1 when
  // the host gives none.
  int Take();
  int fd() const { return fd_; }
  pid_t owner() const { return owner_; }

 private:
  int fd_ = -1;
  pid_t owner_ = 0;  // the process that took fd: a child after a fork must not read its reports
};

struct DirectoryWatches {
  ~DirectoryWatches();
  WatchInstance instance;
  bool unusable = false;  // the host gives no watch: directories are only listed
  std::vector<WatchedDirectory> directories;  // watched and listed alike
  std::size_t names = 0;
  std::size_t listed = 0;  // how many of the directories are only listed
  std::uint64_t generation = 0;  // see DirectoryWatchGeneration
  // The least time a listing is trusted for; a listing that took long to
  // read is trusted for longer (directory_watch.cpp says why).
  std::chrono::steady_clock::duration shortestListingTrust = std::chrono::seconds(1);
};

// A fresh directory watch for the scope's lifetime (a run's, or a test's).
using DirectoryWatchScope = RunState<DirectoryWatches>::Scope;
inline DirectoryWatches& CurrentDirectoryWatches() { return RunState<DirectoryWatches>::Current(); }

}  // namespace qel
