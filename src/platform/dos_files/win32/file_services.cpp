#include "platform/dos_files/file_services.h"

#include "platform/dos_files/file_table.h"
#include "platform/dos_files/win32/host_file.h"

namespace qel {

// Windows matches names without regard to case by itself: there is nothing
// to learn about directories. The open files are closed first, while the
// lock still stands.
struct FileServicesScope::Scopes {
  RunState<HostFileState>::Scope host;
  RunState<OpenFileTable>::Scope table;
};

FileServicesScope::FileServicesScope() : scopes_(std::make_unique<Scopes>()) {}

FileServicesScope::~FileServicesScope() = default;

}  // namespace qel
