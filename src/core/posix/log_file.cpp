#include "core/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/posix/unique_fd.h"

namespace qel {

OpenedLog OpenLogFile(const std::string& path) {
  OpenedLog opened;
  // O_NOFOLLOW: a symbolic link at the name is refused (ELOOP), not written
  // through; O_NONBLOCK: a FIFO planted there does not hold the run up.
  // Nothing is emptied before the checks: O_TRUNC would cut whatever file a
  // hard link planted at the name shares its bytes with.
  posix::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    opened.problem = errno == ELOOP   ? "it is a symbolic link, which a log is never written through"
                     : errno == ENXIO ? "it is a pipe or a device, not a regular file"
                                      : std::strerror(errno);
    return opened;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    opened.problem = std::strerror(errno);
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.problem = "it is not a regular file";
    return opened;
  }
  if (info.st_nlink > 1) {
    opened.problem = "the file has other names (hard links), which a log does not write through";
    return opened;
  }
  if (ftruncate(fd.get(), 0) != 0 || fcntl(fd.get(), F_SETFL, 0) != 0) {
    opened.problem = std::strerror(errno);
    return opened;
  }
  opened.file = fdopen(fd.get(), "w");
  if (opened.file == nullptr) {
    opened.problem = std::strerror(errno);
    return opened;
  }
  fd.Release();
  return opened;
}

}  // namespace qel
