// What the machine knows of directories whose host path it has looked up
// (known_directories.h says when a directory is known).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/run_state.h"

namespace qel {

struct KnownDirectory {
  std::string hostPath;
  int watch = -1;  // the directory's own watch, for the names in it
  std::uint64_t generation = 0;  // DirectoryWatchGeneration when it became known
};

// The owner a new entry of a directory gets from it (a superuser's run),
// read once a directory and trusted while the watch generation stays.
struct DirectoryOwner {
  uid_t user = 0;
  gid_t group = 0;
  std::uint64_t generation = 0;  // DirectoryWatchGeneration when it was read
};

struct KnownDirectories {
  std::unordered_map<std::string, KnownDirectory> byDosDirectory;
  std::unordered_map<std::string, DirectoryOwner> ownerByHostDirectory;
  dev_t currentDevice = 0;  // the current directory they were learnt in
  ino_t currentInode = 0;
};

// Fresh knowledge of directories for the scope's lifetime (a run's, or a test's).
using KnownDirectoriesScope = RunState<KnownDirectories>::Scope;
inline KnownDirectories& CurrentKnownDirectories() { return RunState<KnownDirectories>::Current(); }

}  // namespace qel
