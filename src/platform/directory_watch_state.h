// What the directory watch has learnt: the directories it watches and the
// hashes of their lower-cased entry names (directory_watch.h says why).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace qel {

struct WatchedDirectory {
  int watch = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool settled = false;  // its entries are read, and nothing changed while they were
  std::unordered_map<std::uint64_t, std::uint32_t> names;  // key of a lower-cased name: entries with it
  std::size_t count = 0;
};

struct DirectoryWatches {
  posix::UniqueFd fd;  // the inotify instance, made when first needed
  pid_t owner = 0;     // the process that made fd: a child after a fork must not take its reports
  bool unusable = false;
  std::vector<WatchedDirectory> directories;
  std::size_t names = 0;
};

}  // namespace qel
