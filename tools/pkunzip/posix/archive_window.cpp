#include "pkunzip/posix/archive_window.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "core/posix/write_all.h"

namespace qel::pkunzip {
namespace {

constexpr std::size_t kWindowBytes = 64 * 1024;

}  // namespace

bool ArchiveWindow::Read(std::uint64_t offset, std::span<std::uint8_t> into) {
  if (offset >= start_ && offset - start_ <= filled_ && into.size() <= filled_ - (offset - start_)) {
    std::memcpy(into.data(), window_.data() + (offset - start_), into.size());
    return true;
  }
  if (into.size() >= kWindowBytes) return posix::ReadAllAt(fd_, into, static_cast<off_t>(offset));
  // An archive read backwards (a central directory in the reverse order of
  // the data) gets a window that ends with what is asked for.
  const bool backwards = !window_.empty() && offset < start_;
  const std::uint64_t end = offset + into.size();
  window_.resize(kWindowBytes);
  filled_ = 0;
  start_ = backwards && end > kWindowBytes ? end - kWindowBytes : backwards ? 0 : offset;
  // The window may end early at the end of the file.
  while (start_ + filled_ < end) {
    const ssize_t got = pread(fd_, window_.data() + filled_, window_.size() - filled_,
                              static_cast<off_t>(start_ + filled_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    filled_ += static_cast<std::size_t>(got);
  }
  std::memcpy(into.data(), window_.data() + (offset - start_), into.size());
  return true;
}

}  // namespace qel::pkunzip
