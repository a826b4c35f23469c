#include "platform/dos_files/file_changes.h"

#include <utility>

namespace qel {
namespace {

const FileChangeWatcher* currentWatcher = nullptr;  // the program has one thread of file services

}  // namespace

WatchingFileChanges::WatchingFileChanges(FileChangeWatcher watcher)
    : watcher_(std::move(watcher)), before_(currentWatcher) {
  currentWatcher = &watcher_;
}

WatchingFileChanges::~WatchingFileChanges() { currentWatcher = before_; }

bool FileChangesWatched() { return currentWatcher != nullptr && *currentWatcher; }

void TellFileChange(FileChange change, std::string_view hostPath) {
  if (FileChangesWatched()) (*currentWatcher)(change, hostPath);
}

}  // namespace qel
