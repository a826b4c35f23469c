#include "platform/dos_files/file_services.h"

#include "platform/dos_files/file_table.h"
#include "platform/dos_files/posix/confined_directory.h"
#include "platform/dos_files/posix/directory_watch_state.h"
#include "platform/dos_files/posix/host_file.h"
#include "platform/dos_files/posix/known_directories_state.h"

namespace qel {

// Made in this order and gone in the reverse one: the open files are closed
// first, while the lock and what is known of the directories still stand.
struct FileServicesScope::Scopes {
  DirectoryWatchScope watches;
  KnownDirectoriesScope knownDirectories;
  RunState<HostFileState>::Scope host;
  HeldDirectoryScope lastDirectory;
  RunState<OpenFileTable>::Scope table;
};

FileServicesScope::FileServicesScope() : scopes_(std::make_unique<Scopes>()) {}

FileServicesScope::~FileServicesScope() = default;

}  // namespace qel
