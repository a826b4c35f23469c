/*
 * Loops over write, pwrite or pread, cutting what each call moved off the front of the span until
 * it is empty, so an empty buffer succeeds without a system call.
 */
#include "core/posix/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace qel::posix {

int WriteAll(int fd, std::span<const std::uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Without this return, a descriptor that kept taking nothing would loop forever.
    if (written == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

int WriteAll(int fd, std::string_view bytes) noexcept {
  return WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int WriteAllAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    // A pipe refuses the first pwrite, before any byte has gone out, so WriteAll still gets the
    // whole buffer.
    if (written < 0 && errno == ESPIPE) return WriteAll(fd, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return 0;
}

bool ReadAllAt(int fd, std::span<std::uint8_t> into, off_t offset) noexcept {
  while (!into.empty()) {
    const ssize_t got = ::pread(fd, into.data(), into.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the file; the front of the buffer may already be overwritten.
    if (got <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(got));
    offset += got;
  }
  return true;
}

}  // namespace qel::posix
