// A fresh state of the file services for the scope's lifetime (a run's, or
// a test's): the open-file table, and what the host keeps beside it (on
// Linux the directory watch and the known directories). The files still open
// are closed when it goes.
#pragma once

#include <memory>

namespace qel {

class FileServicesScope {
 public:
  FileServicesScope();
  ~FileServicesScope();
  FileServicesScope(const FileServicesScope&) = delete;
  FileServicesScope& operator=(const FileServicesScope&) = delete;

 private:
  struct Scopes;  // the host's (posix/file_services.cpp, win32/file_services.cpp)
  std::unique_ptr<Scopes> scopes_;
};

}  // namespace qel
