#include "core/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel {

ReadAtResult ReadFileAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  ReadAtResult result;
  for (;;) {
    const ssize_t got = pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.failed = true;
      result.problem = std::strerror(errno);
    } else {
      result.count = static_cast<std::size_t>(got);
    }
    return result;
  }
}

std::optional<OpenedForReading> OpenFileForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return std::nullopt;
  }
  return OpenedForReading{fd, static_cast<std::uint64_t>(info.st_size), S_ISREG(info.st_mode)};
}

void CloseReadFile(int fd) { close(fd); }

void AdviseSequentialReading(int fd, std::uint64_t size) {
  (void)posix_fadvise(fd, 0, static_cast<off_t>(size), POSIX_FADV_SEQUENTIAL);
}

}  // namespace qel
