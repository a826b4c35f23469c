// What the file services change in the product, told to whoever watches: a
// file written (new), a file replaced (one stood at its name), a file
// removed, a directory made. The administrator's log lists them; nothing
// else in the program depends on it, and without a watcher nothing is done.
#pragma once

#include <functional>
#include <string_view>

namespace qel {

enum class FileChange : unsigned char { kWritten, kReplaced, kRemoved, kDirectoryMade };

// hostPath: the host's name of the file, as the program resolved it.
using FileChangeWatcher = std::function<void(FileChange change, std::string_view hostPath)>;

// While one exists, its watcher is told of every change; scopes nest, the
// innermost one is told. A watcher must not throw.
class WatchingFileChanges {
 public:
  explicit WatchingFileChanges(FileChangeWatcher watcher);
  ~WatchingFileChanges();
  WatchingFileChanges(const WatchingFileChanges&) = delete;
  WatchingFileChanges& operator=(const WatchingFileChanges&) = delete;

 private:
  FileChangeWatcher watcher_;
  const FileChangeWatcher* before_;
};

// Whether a watcher is there (so that what only it needs is looked up).
bool FileChangesWatched();
void TellFileChange(FileChange change, std::string_view hostPath);

}  // namespace qel
